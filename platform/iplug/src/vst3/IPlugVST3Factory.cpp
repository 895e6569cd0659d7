/*
 * Implements the module's plug-in factory as one shared, reference-counted object. Acquire either
 * returns the live factory with a new reference or builds a fresh one and registers its class.
 * release clears the shared pointer and deletes the factory when the count reaches zero.
 * gFactoryLock guards gFactory on both paths, while the count itself is atomic so that TryAddRef
 * can refuse a factory already heading for deletion. The class queries copy the registered
 * PClassInfo2 into the host's structures, and createInstance builds instances through the
 * registered create function.
 */
#include "iplug/IPlugVST3Factory.h"

#include <cstring>
#include <mutex>

using namespace Steinberg;

namespace
{
std::mutex gFactoryLock;
IPlugVST3Factory* gFactory = nullptr;

// Widens each byte to one UTF-16 unit, so bytes 128 to 255 become U+0080 to U+00FF. With capacity
// 3, "abc" becomes 'a', 'b', 0. The result is always terminated.
void CopyAsciiToWide(const char8* source, char16* destination, size_t capacity)
{
    size_t i = 0;
    for (; i + 1 < capacity && source[i] != 0; ++i)
        destination[i] = static_cast<char16>(static_cast<unsigned char>(source[i]));
    destination[i] = 0;
}
} // namespace

IPlugVST3Factory::IPlugVST3Factory(const PFactoryInfo& info) : mFactoryInfo(info) {}

// Holds gFactoryLock throughout, so two callers cannot both build a factory.
IPlugVST3Factory* IPlugVST3Factory::Acquire(const PFactoryInfo& factoryInfo, const PClassInfo2& classInfo,
                                            CreateFunction create)
{
    std::lock_guard lock(gFactoryLock);
    // A factory whose count has already dropped to zero is being destroyed, so a new one replaces
    // it rather than being revived.
    if (gFactory != nullptr && gFactory->TryAddRef())
        return gFactory;
    gFactory = new IPlugVST3Factory(factoryInfo);
    gFactory->RegisterClass(classInfo, create);
    return gFactory;
}

void IPlugVST3Factory::RegisterClass(const PClassInfo2& info, CreateFunction create)
{
    mClasses.push_back({info, create});
}

// Increments only while the count is nonzero. On failure, compare_exchange_weak reloads count, so
// the loop retries with the current value.
bool IPlugVST3Factory::TryAddRef()
{
    uint32 count = mRefCount.load();
    while (count != 0)
        if (mRefCount.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

tresult PLUGIN_API IPlugVST3Factory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // Every supported factory interface is answered with the IPluginFactory3 pointer, after one
    // added reference.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid))
    {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API IPlugVST3Factory::addRef()
{
    return ++mRefCount;
}

// When the count reaches zero, gFactory is cleared only if it still points here, since Acquire may
// already have installed a replacement.
uint32 PLUGIN_API IPlugVST3Factory::release()
{
    const uint32 count = --mRefCount;
    if (count == 0)
    {
        {
            std::lock_guard lock(gFactoryLock);
            if (gFactory == this)
                gFactory = nullptr;
        }
        delete this;
    }
    return count;
}

tresult PLUGIN_API IPlugVST3Factory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    *info = mFactoryInfo;
    return kResultOk;
}

int32 PLUGIN_API IPlugVST3Factory::countClasses()
{
    return static_cast<int32>(mClasses.size());
}

// Copies only the fields that PClassInfo holds, using the fixed sizes of the destination arrays.
tresult PLUGIN_API IPlugVST3Factory::getClassInfo(int32 index, PClassInfo* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const PClassInfo2& entry = mClasses[static_cast<size_t>(index)].info;
    std::memcpy(info->cid, entry.cid, sizeof(TUID));
    info->cardinality = entry.cardinality;
    std::memcpy(info->category, entry.category, sizeof info->category);
    std::memcpy(info->name, entry.name, sizeof info->name);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3Factory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    *info = mClasses[static_cast<size_t>(index)].info;
    return kResultOk;
}

// Byte fields are copied directly, while name, vendor, version and SDK version are widened to
// UTF-16 with truncation to each field's size.
tresult PLUGIN_API IPlugVST3Factory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const PClassInfo2& entry = mClasses[static_cast<size_t>(index)].info;
    std::memcpy(info->cid, entry.cid, sizeof(TUID));
    info->cardinality = entry.cardinality;
    std::memcpy(info->category, entry.category, sizeof info->category);
    CopyAsciiToWide(entry.name, info->name, PClassInfo::kNameSize);
    info->classFlags = entry.classFlags;
    std::memcpy(info->subCategories, entry.subCategories, sizeof info->subCategories);
    CopyAsciiToWide(entry.vendor, info->vendor, PClassInfo2::kVendorSize);
    CopyAsciiToWide(entry.version, info->version, PClassInfo2::kVersionSize);
    CopyAsciiToWide(entry.sdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
}

// *obj is null on every failure. Only the first class whose cid matches is tried.
tresult PLUGIN_API IPlugVST3Factory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (cid == nullptr || iid == nullptr || obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    for (const ClassEntry& entry : mClasses)
    {
        if (!FUnknownPrivate::iidEqual(cid, entry.info.cid))
            continue;
        FUnknown* instance = entry.create(nullptr);
        if (instance == nullptr)
            return kOutOfMemory;
        // The instance is released after the query, which leaves the caller with only the
        // reference that queryInterface hands out on success.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

// The host context is accepted and not kept.
tresult PLUGIN_API IPlugVST3Factory::setHostContext(FUnknown*)
{
    return kResultOk;
}
