// The driver object, software tracing and the Parameters key.
#include <wdf.h>

#include <string>

#include <vq/kmdf/WppTracing.h>

#include "Diagnostics.h"
#include "Environment.h"
#include "Framework.h"

using namespace vq::kmdf::detail;

// Nothing reads the fields of this struct; only its address matters, as the one driver object
// WdfDriverCreate accepts.
struct _DRIVER_OBJECT
{
    int unused;
};

namespace
{
// There is one per process, and both WdmDriverObject and WdfDriverWdmGetDriverObject return its
// address.
_DRIVER_OBJECT wdmDriver;

// The access requested at open is kept as given and checked again on each query or assignment, not
// at open.
struct KeyObject : Object
{
    static constexpr Kind ObjectKind = Kind::Key;
    KeyObject() : Object(Kind::Key) {}
    ACCESS_MASK access = 0;
};

bool MayRead(ACCESS_MASK access)
{
    // Any one of query, generic read or generic all permits reading. KEY_SET_VALUE alone does not.
    return (access & (KEY_QUERY_VALUE | GENERIC_READ | GENERIC_ALL)) != 0;
}

bool MayWrite(ACCESS_MASK access)
{
    return (access & (KEY_SET_VALUE | GENERIC_WRITE | GENERIC_ALL)) != 0;
}

// Narrows the name one UTF-16 unit at a time. Length counts bytes, so a Length of 10 yields 5
// characters. A NUL or any unit above 0x7E aborts.
std::string ValueName(PCUNICODE_STRING name, const char* function)
{
    if (name == nullptr || name->Buffer == nullptr)
        Fail("%s: null value name", function);
    std::string text;
    for (size_t i = 0; i < name->Length / sizeof(WCHAR); ++i)
    {
        auto c = static_cast<uint32_t>(name->Buffer[i]);
        if (c == 0 || c > 0x7E)
            Fail("%s: value names of this driver are plain ASCII", function);
        text += static_cast<char>(c);
    }
    return text;
}
} // namespace

namespace vq::kmdf::detail
{
PDRIVER_OBJECT WdmDriverObject()
{
    return &wdmDriver;
}
} // namespace vq::kmdf::detail

extern "C"
{

    void VqKmdfTracingStart(void*, void*)
    {
        // Both tracing entry points ignore their arguments and only flip the environment's flag.
        Env().tracing = true;
    }

    void VqKmdfTracingStop(void*)
    {
        Env().tracing = false;
    }

    NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                             PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig,
                             WDFDRIVER* Driver)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDriverCreate");
        // The object must be the one WdmDriverObject hands to DriverEntry; any other pointer
        // aborts.
        if (DriverObject != &wdmDriver || RegistryPath == nullptr || DriverConfig == nullptr)
            Fail("WdfDriverCreate: call it from DriverEntry with the driver object and registry path it "
                 "received");
        if (DriverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
            Fail("WdfDriverCreate: WDF_DRIVER_CONFIG not initialised (WDF_DRIVER_CONFIG_INIT)");
        Environment& environment = Env();
        // A second successful create aborts, so WdfDriverCreate runs once per bus.
        if (environment.driver != nullptr)
            Fail("WdfDriverCreate: the driver object exists already");
        NTSTATUS injected;
        // An injected failure leaves environment.driver null, so a later WdfDriverCreate can still
        // succeed.
        if (TakeFailure("WdfDriverCreate", injected))
            return injected;
        auto driver = std::make_unique<vq::kmdf::detail::DriverObject>();
        driver->config = *DriverConfig;
        auto* raw = static_cast<vq::kmdf::detail::DriverObject*>(
            Adopt(std::move(driver), DriverAttributes, nullptr, "WdfDriverCreate"));
        environment.driver = raw;
        // The handle output is optional; the driver stays reachable through WdfGetDriver.
        if (Driver != nullptr)
            *Driver = static_cast<WDFDRIVER>(raw->Handle());
        return STATUS_SUCCESS;
    }

    WDFDRIVER WdfGetDriver(void)
    {
        Environment& environment = Env();
        // This returns null until WdfDriverCreate has succeeded.
        return environment.driver != nullptr ? static_cast<WDFDRIVER>(environment.driver->Handle()) : nullptr;
    }

    PDRIVER_OBJECT WdfDriverWdmGetDriverObject(WDFDRIVER Driver)
    {
        // The lookup only validates the handle; the same driver object is returned whatever the
        // handle.
        LookupAs<DriverObject>(Driver, "WdfDriverWdmGetDriverObject");
        return &wdmDriver;
    }

    NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER Driver, ACCESS_MASK DesiredAccess,
                                                PWDF_OBJECT_ATTRIBUTES KeyAttributes, WDFKEY* Key)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfDriverOpenParametersRegistryKey");
        auto* driver = LookupAs<DriverObject>(Driver, "WdfDriverOpenParametersRegistryKey");
        *Key = nullptr;
        NTSTATUS injected;
        if (TakeFailure("WdfDriverOpenParametersRegistryKey", injected))
            return injected;
        auto key = std::make_unique<KeyObject>();
        // DesiredAccess is stored unchecked; MayRead and MayWrite judge it on each value call.
        key->access = DesiredAccess;
        Object* raw = Adopt(std::move(key), KeyAttributes, driver, "WdfDriverOpenParametersRegistryKey");
        *Key = static_cast<WDFKEY>(raw->Handle());
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryQueryULong");
        auto* key = LookupAs<KeyObject>(Key, "WdfRegistryQueryULong");
        std::string name = ::ValueName(ValueName, "WdfRegistryQueryULong");
        // The read is recorded before failure injection and the access check, so denied and failed
        // reads are logged too.
        Env().parameters->RecordDriverRead(name);
        NTSTATUS injected;
        if (TakeFailure("WdfRegistryQueryULong", injected))
            return injected;
        if (!MayRead(key->access))
            return STATUS_ACCESS_DENIED;
        auto value = Env().parameters->Get(name);
        if (!value)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        *Value = *value;
        return STATUS_SUCCESS;
    }

    NTSTATUS WdfRegistryAssignULong(WDFKEY Key, PCUNICODE_STRING ValueName, ULONG Value)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryAssignULong");
        auto* key = LookupAs<KeyObject>(Key, "WdfRegistryAssignULong");
        std::string name = ::ValueName(ValueName, "WdfRegistryAssignULong");
        NTSTATUS injected;
        if (TakeFailure("WdfRegistryAssignULong", injected))
            return injected;
        if (!MayWrite(key->access))
            return STATUS_ACCESS_DENIED;
        Env().parameters->Set(name, Value);
        // A write is recorded only after it is stored, so denied or injected failures leave no
        // record.
        Env().parameters->RecordDriverWrite(name, Value);
        return STATUS_SUCCESS;
    }

    void WdfRegistryClose(WDFKEY Key)
    {
        RequireIrqlAtMost(PASSIVE_LEVEL, "WdfRegistryClose");
        Destroy(LookupAs<KeyObject>(Key, "WdfRegistryClose"));
    }

} // extern "C"
