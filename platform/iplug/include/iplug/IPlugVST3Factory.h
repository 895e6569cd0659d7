// The VST 3 plug-in factory of a module: factory information, one class per registered creation
// function, and the module's single factory object. The factory lives as long as references to
// it exist; the module forgets it when the last one goes, so no stale pointer is ever handed out.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

// The framework's fixed first 8 bytes of every VST 3 class id; the manufacturer code and the VST
// unique id follow, so a plug-in's class id follows from its codes.
constexpr Steinberg::uint32 kIPlugVST3ClassIdPrefix1 = 0xF2AEE70D;
constexpr Steinberg::uint32 kIPlugVST3ClassIdPrefix2 = 0x00DE4F4E;

class IPlugVST3Factory final : public Steinberg::IPluginFactory3
{
public:
    using CreateFunction = Steinberg::FUnknown* (*)(void* context);

    explicit IPlugVST3Factory(const Steinberg::PFactoryInfo& info);
    IPlugVST3Factory(const IPlugVST3Factory&) = delete;
    IPlugVST3Factory& operator=(const IPlugVST3Factory&) = delete;

    void RegisterClass(const Steinberg::PClassInfo2& info, CreateFunction create);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE;

    // IPluginFactory, IPluginFactory2, IPluginFactory3
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                               Steinberg::PClassInfo* info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                                Steinberg::PClassInfo2* info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) SMTG_OVERRIDE;

    // The module's factory with one more reference, made (with one class) when there is none.
    // Safe to call from several threads at once.
    static IPlugVST3Factory* Acquire(const Steinberg::PFactoryInfo& factoryInfo,
                                     const Steinberg::PClassInfo2& classInfo, CreateFunction create);

private:
    struct ClassEntry
    {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
    };

    ~IPlugVST3Factory() = default;
    // Adds a reference unless the count has already reached 0.
    bool TryAddRef();

    std::atomic<Steinberg::uint32> mRefCount{1};
    Steinberg::PFactoryInfo mFactoryInfo;
    std::vector<ClassEntry> mClasses;
};
