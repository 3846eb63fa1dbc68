#pragma once
// The keys of the local-machine hive where the system lists serial ports,
// the phone adapter's driver service, device instances and modems. The
// sysfs view produces them, the discovery code reads them and the phone
// simulator writes them, so they are named once here.

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::platform {

// Every value's data is the name of a serial port present now.
inline constexpr std::u16string_view kSerialCommKey = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The phone adapter's USB serial driver service; its subkeys (its "Enum")
// hold the device instance paths of the devices it serves.
inline constexpr std::u16string_view kAdapterServiceName = u"FTSER2K_DV_ZR_MAX";
inline constexpr std::u16string_view kAdapterServiceKey = u"SYSTEM\\CurrentControlSet\\services\\FTSER2K_DV_ZR_MAX";

// Device instances: kEnumKeyPrefix + instance path; "Device Parameters"
// below holds "PortName".
inline constexpr std::u16string_view kEnumKeyPrefix = u"SYSTEM\\CurrentControlSet\\Enum\\";
inline constexpr std::u16string_view kDeviceParametersKey = u"Device Parameters";

// The modem device class; its devices are the subkeys "0000", "0001", ...
// with "DriverDesc" and "AttachedTo" (the port name). Modems of one
// physical device may share a "ContainerID".
inline constexpr std::u16string_view kModemClassKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
inline constexpr std::u16string_view kContainerIdValue = u"ContainerID";

// The device instance path of an adapter port as the FTDI bus driver names
// it: FTDIBUS\VID_0403+PID_6001+<serial><port letter>\0000 (ids in upper
// case hex).
std::u16string AdapterInstancePath(std::uint16_t vendorId, std::uint16_t productId, std::u16string_view serial,
                                   char16_t portLetter = u'A', unsigned instance = 0);

// "0000" ... "9999": the name of the index-th device key of a class.
std::u16string ClassDeviceKeyName(unsigned index);

}  // namespace zr::platform
