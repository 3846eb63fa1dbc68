#pragma once
// A sysfs tree in a temporary folder, shaped as Linux lays out ttys: class
// links into devices, USB ids a few levels above the tty's device.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zr::testing {

class FakeSysfs {
 public:
  FakeSysfs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-sysfs-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "class" / "tty");
  }
  ~FakeSysfs() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  void AddVirtualTty(const std::string& name) {
    const auto dir = root / "devices" / "virtual" / "tty" / name;
    std::filesystem::create_directories(dir);
    Link(root / "class" / "tty" / name, dir);
  }

  // An on-board UART slot; type 0 means no UART is there.
  void AddPlatformTty(const std::string& name, int type) {
    const auto device = root / "devices" / "platform" / "serial8250";
    const auto dir = device / "tty" / name;
    std::filesystem::create_directories(dir);
    Write(dir / "type", std::to_string(type) + "\n");
    Link(dir / "device", device);
    Link(root / "class" / "tty" / name, dir);
  }

  struct Usb {
    std::string usbName;  // "1-1"
    std::string vid, pid;
    std::string product;  // empty: no product string
    std::string serial;   // empty: no serial number
    int interfaceNumber = 0;
  };

  // A tty of a USB serial converter bound to `driver` (ftdi_sio) or of a
  // USB modem (cdc_acm, which binds the interface itself).
  void AddUsbTty(const std::string& name, const std::string& driver, const Usb& usb) {
    const auto usbDir = UsbDevice(usb);
    const auto iface = usbDir / (usb.usbName + ":1." + std::to_string(usb.interfaceNumber));
    std::filesystem::create_directories(iface);
    Write(iface / "bInterfaceNumber", "0" + std::to_string(usb.interfaceNumber) + "\n");
    std::filesystem::path device = iface;
    if (driver == "cdc_acm") {
      Link(iface / "driver", Driver("usb", driver));
    } else {
      device = iface / name;
      std::filesystem::create_directories(device);
      Link(device / "driver", Driver("usb-serial", driver));
    }
    const auto ttyDir = device / "tty" / name;
    std::filesystem::create_directories(ttyDir);
    Link(ttyDir / "device", device);
    Link(root / "class" / "tty" / name, ttyDir);
  }

  // The USB device goes away but its class link is still listed.
  void UnplugUsbDevice(const std::string& usbName) {
    std::filesystem::remove_all(root / "devices" / "pci0000:00" / "usb1" / usbName);
  }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path root;

 private:
  std::filesystem::path UsbDevice(const Usb& usb) {
    const auto dir = root / "devices" / "pci0000:00" / "usb1" / usb.usbName;
    std::filesystem::create_directories(dir);
    Write(dir / "idVendor", usb.vid + "\n");
    Write(dir / "idProduct", usb.pid + "\n");
    if (!usb.product.empty()) Write(dir / "product", usb.product + "\n");
    if (!usb.serial.empty()) Write(dir / "serial", usb.serial + "\n");
    return dir;
  }

  std::filesystem::path Driver(const std::string& bus, const std::string& driver) {
    const auto dir = root / "bus" / bus / "drivers" / driver;
    std::filesystem::create_directories(dir);
    return dir;
  }

  static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_directory_symlink(target, link);
  }
};

}  // namespace zr::testing
