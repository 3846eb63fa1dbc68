#pragma once
// A sysfs tree in a temporary folder, laid out as the kernel lays it out:
// /sys/class/tty/NAME is a relative link into ../../devices/..., the tty's
// "device" link points up to its port or interface, drivers are links into
// /sys/bus/*/drivers, USB devices hang below their hubs with attributes in
// the kernel's formats (ids as "%04x\n", bInterfaceNumber as "%02x\n").

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zr::testing {

// Where an 8250 UART shows up: below a PNP device (a real UART) or the
// serial8250 platform device (the spare slots), each either directly
// (older kernels) or through the serial-base port devices (6.x kernels).
enum class UartLayout { Pnp, Platform, PnpPortDevice, PlatformPortDevice };

struct UartSpec {
  std::string tty;  // "ttyS0"
  UartLayout layout;
  int type;  // the serial core's "type": 0 when no UART is there
};

struct UsbTtySpec {
  std::string tty;  // "ttyUSB0", "ttyACM0"
  int interfaceNumber;
};

struct UsbDeviceSpec {
  std::string busPath;   // "1-2.3": port 3 of the hub on port 2 of bus 1
  std::string vid, pid;  // four hex digits
  std::string driver;    // ftdi_sio, cp210x, pl2303 (usb-serial) or cdc_acm
  std::string product;   // empty: the device has no product string
  std::string serial;    // empty: no serial number
  std::vector<UsbTtySpec> ttys;
};

class SysfsTree {
 public:
  SysfsTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-sysfs-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "class" / "tty");
  }
  ~SysfsTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  void AddVirtualTty(const std::string& name) {
    const auto dir = root / "devices" / "virtual" / "tty" / name;
    std::filesystem::create_directories(dir);
    Write(dir / "dev", "4:0\n");
    Link(root / "class" / "tty" / name, dir);
  }

  void AddUart(const UartSpec& uart) {
    const std::size_t digits = uart.tty.find_first_of("0123456789");
    const std::string index = digits == std::string::npos ? "0" : uart.tty.substr(digits);
    std::filesystem::path port;
    std::string bus, driver;
    switch (uart.layout) {
      case UartLayout::Pnp:
        port = root / "devices" / "pnp0" / ("00:0" + index);
        bus = "pnp", driver = "serial";
        break;
      case UartLayout::Platform:
        port = root / "devices" / "platform" / "serial8250";
        bus = "platform", driver = "serial8250";
        break;
      case UartLayout::PnpPortDevice:
        port = root / "devices" / "pnp0" / ("00:0" + index) / ("00:0" + index + ":0") / ("00:0" + index + ":0.0");
        bus = "serial-base", driver = "port";
        break;
      case UartLayout::PlatformPortDevice:
        port = root / "devices" / "platform" / "serial8250" / "serial8250:0" / ("serial8250:0." + index);
        bus = "serial-base", driver = "port";
        break;
    }
    std::filesystem::create_directories(port);
    BindDriver(port, bus, driver);
    const auto ttyDir = TtyUnder(port, uart.tty);
    Write(ttyDir / "type", std::to_string(uart.type) + "\n");
  }

  void AddUsbDevice(const UsbDeviceSpec& usb) {
    const auto device = UsbDeviceDir(usb.busPath);
    Write(device / "idVendor", usb.vid + "\n");
    Write(device / "idProduct", usb.pid + "\n");
    Write(device / "bNumInterfaces", Printf("%2d\n", static_cast<int>(usb.ttys.size())));
    if (!usb.product.empty()) Write(device / "product", usb.product + "\n");
    if (!usb.serial.empty()) Write(device / "serial", usb.serial + "\n");
    const bool acm = usb.driver == "cdc_acm";
    for (const auto& tty : usb.ttys) {
      const auto iface = Interface(device, usb.busPath, tty.interfaceNumber, usb.driver);
      if (acm) {
        Interface(device, usb.busPath, tty.interfaceNumber + 1, usb.driver);  // the data interface
        TtyUnder(iface, tty.tty);
      } else {
        const auto port = iface / tty.tty;
        std::filesystem::create_directories(port);
        BindDriver(port, "usb-serial", usb.driver);
        TtyUnder(port, tty.tty);
      }
    }
  }

  // The USB device goes away while its class links are still listed.
  void UnplugUsbDevice(const std::string& busPath) { std::filesystem::remove_all(UsbDeviceDir(busPath)); }

  // The folder of the USB device at `busPath`, with its hubs.
  std::filesystem::path UsbDeviceDir(const std::string& busPath) {
    const std::string bus = busPath.substr(0, busPath.find('-'));
    auto dir = root / "devices" / "pci0000:00" / "0000:00:14.0" / ("usb" + bus);
    MakeHub(dir, "usb" + bus, "1d6b", "0002");
    std::string path = bus + "-";
    const std::string ports = busPath.substr(busPath.find('-') + 1);
    for (std::size_t start = 0;;) {
      const std::size_t dot = ports.find('.', start);
      path = start == 0 ? bus + "-" + ports.substr(0, dot) : path + "." + ports.substr(start, dot - start);
      dir /= path;
      if (dot == std::string::npos) break;
      MakeHub(dir, path, "05e3", "0610");
      start = dot + 1;
    }
    std::filesystem::create_directories(dir);
    return dir;
  }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path root;

 private:
  static std::string Printf(const char* format, int n) {
    char text[16];
    std::snprintf(text, sizeof text, format, n);
    return text;
  }

  void MakeHub(const std::filesystem::path& dir, const std::string& name, const std::string& vid,
               const std::string& pid) {
    if (std::filesystem::exists(dir / "idVendor")) return;
    std::filesystem::create_directories(dir);
    Write(dir / "idVendor", vid + "\n");
    Write(dir / "idProduct", pid + "\n");
    Write(dir / "product", "USB2.0 Hub\n");
    Interface(dir, name.rfind("usb", 0) == 0 ? name.substr(3) + "-0" : name, 0, "hub");
  }

  std::filesystem::path Interface(const std::filesystem::path& device, const std::string& name, int number,
                                  const std::string& driver) {
    const auto iface = device / (name + ":1." + std::to_string(number));
    std::filesystem::create_directories(iface);
    Write(iface / "bInterfaceNumber", Printf("%02x\n", number));
    BindDriver(iface, "usb", driver);
    return iface;
  }

  // A tty class device below `parent`, listed in /sys/class/tty.
  std::filesystem::path TtyUnder(const std::filesystem::path& parent, const std::string& name) {
    const auto dir = parent / "tty" / name;
    std::filesystem::create_directories(dir);
    Write(dir / "dev", "188:0\n");
    Link(dir / "device", parent);
    Link(root / "class" / "tty" / name, dir);
    return dir;
  }

  void BindDriver(const std::filesystem::path& device, const std::string& bus, const std::string& driver) {
    const auto dir = root / "bus" / bus / "drivers" / driver;
    std::filesystem::create_directories(dir);
    Link(device / "driver", dir);
    Link(dir / device.filename(), device);
  }

  // Relative, as sysfs makes them.
  static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
  }
};

}  // namespace zr::testing
