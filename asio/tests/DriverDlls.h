#pragma once
// The driver DLLs that the host tests register (AsioHost::DriverRegistration) and load by the name
// the driver registers under.
namespace asio_test
{

inline constexpr wchar_t DriverName[] = L"Halvex USB Audio Class 2.0";
inline constexpr wchar_t DeliverableDll[] = L"HalvexUAC_64.dll";
inline constexpr wchar_t TestBuildDll[] = L"HalvexUAC_64_fakeuac.dll";
inline constexpr wchar_t SimBuildDll[] = L"HalvexUAC_64_sim.dll";

} // namespace asio_test
