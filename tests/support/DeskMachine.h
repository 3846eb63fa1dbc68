#pragma once
// A desk machine's USB serial devices, as sysfs shows them: the phone's
// adapter (an FT232R with the adapter's ids) behind a hub, beside other
// FTDI chips, other makers' converters, a CDC-ACM modem and a legacy phone
// with two ACM interfaces; and its on-board UARTs in either 8250 layout.

#include "tests/support/SysfsTree.h"

namespace zr::testing {

inline constexpr const char* kPhoneAdapterTty = "ttyUSB0";
inline constexpr const char* kPhoneAdapterInstance = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
inline constexpr const char* kLegacyPhoneBusPath = "1-1.1";

inline std::vector<UsbDeviceSpec> DeskUsbDevices() {
  return {
      {"1-1.2", "0403", "6001", "ftdi_sio", "FT232R USB UART", "A50285BI", {{"ttyUSB0", 0}}},
      // A debug board's FT232R, programmed with its own product id.
      {"1-1.3", "0403", "a6d0", "ftdi_sio", "FT232R USB UART", "AB0JQ4XX", {{"ttyUSB1", 0}}},
      {"1-1.4.1", "0403", "6010", "ftdi_sio", "Dual RS232-HS", "", {{"ttyUSB2", 0}, {"ttyUSB3", 1}}},
      {"2-3",
       "0403",
       "6011",
       "ftdi_sio",
       "Quad RS232-HS",
       "FT4Q0001",
       {{"ttyUSB4", 0}, {"ttyUSB5", 1}, {"ttyUSB6", 2}, {"ttyUSB7", 3}}},
      {"1-5", "10c4", "ea60", "cp210x", "CP2102 USB to UART Bridge Controller", "0001", {{"ttyUSB8", 0}}},
      {"1-6", "067b", "2303", "pl2303", "USB-Serial Controller", "", {{"ttyUSB9", 0}}},
      {"1-7", "1546", "01a8", "cdc_acm", "u-blox 8 - GPS/GNSS Receiver", "", {{"ttyACM0", 0}}},
      {kLegacyPhoneBusPath, "1a2b", "00c0", "cdc_acm", "Astrova ZR USB Modem", "", {{"ttyACM1", 0}, {"ttyACM2", 2}}},
  };
}

// One real UART (ttyS0) and three empty 8250 slots, in the older layout or
// through the serial-base port devices.
inline void AddDeskUarts(SysfsTree& tree, bool portDevices) {
  tree.AddUart({"ttyS0", portDevices ? UartLayout::PnpPortDevice : UartLayout::Pnp, 4});
  for (const char* slot : {"ttyS1", "ttyS2", "ttyS3"})
    tree.AddUart({slot, portDevices ? UartLayout::PlatformPortDevice : UartLayout::Platform, 0});
}

inline void BuildDeskMachine(SysfsTree& tree, bool portDevices = false) {
  tree.AddVirtualTty("tty0");
  tree.AddVirtualTty("ptmx");
  AddDeskUarts(tree, portDevices);
  for (const auto& device : DeskUsbDevices()) tree.AddUsbDevice(device);
}

}  // namespace zr::testing
