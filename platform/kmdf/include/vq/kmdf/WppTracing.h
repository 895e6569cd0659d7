#pragma once
// Software tracing of the stand-in: the driver starts and stops it as it would start WPP; the bus
// records whether it runs. Trace messages themselves are compiled away.
extern "C"
{
    void VqKmdfTracingStart(void* driverObject, void* registryPath);
    void VqKmdfTracingStop(void* driverObject);
}

#define WPP_INIT_TRACING(DriverObject, RegistryPath) VqKmdfTracingStart((DriverObject), (RegistryPath))
#define WPP_CLEANUP(DriverObject) VqKmdfTracingStop(DriverObject)
