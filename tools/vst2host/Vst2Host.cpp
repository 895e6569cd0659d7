/*
 * Wraps a loaded VST 2 module and one effect from it. Create calls the named entry with the static
 * Callback and stores the wrapper in the effect's user field, so later callbacks can find the
 * wrapper. Requests from host to effect all go through Dispatch to the effect's dispatcher.
 * Requests from effect to host arrive at Callback, and Answer replies from the wrapper's stored
 * sample rate, block size and time information. Process advances that time by each block's frame
 * count, and the editor window belongs to the wrapper until CloseEditor or destruction.
 */
#include "Vst2Host.h"

#include <cstring>

#include <vq/wincapture/Input.h>

namespace TestHost
{
namespace
{
// The effect being created: its first callbacks come before the host knows its record.
thread_local Vst2Effect* gCreating = nullptr;
// Size of the zeroed buffer that every text query hands to the effect.
constexpr size_t TextBytes = 256;
} // namespace

std::unique_ptr<Vst2Module> Vst2Module::Load(const std::wstring& path)
{
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr)
        return nullptr;
    return std::unique_ptr<Vst2Module>(new Vst2Module(module));
}

Vst2Module::~Vst2Module()
{
    // Every Vst2Effect created from this module must be destroyed first, because their dispatchers
    // are code inside the library being unloaded here.
    FreeLibrary(mModule);
}

std::unique_ptr<Vst2Effect> Vst2Effect::Create(const Vst2Module& module, const char* entryName)
{
    using Entry = AEffect* (*)(audioMasterCallback);
    // Through the generic function type: the export is known only by name.
    auto entry =
        reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module.Handle(), entryName)));
    if (entry == nullptr)
        return nullptr;
    std::unique_ptr<Vst2Effect> host(new Vst2Effect);
    // Set only around the entry call: callbacks made during it arrive before effect->user is
    // filled, and Callback falls back to this pointer.
    gCreating = host.get();
    AEffect* effect = entry(&Vst2Effect::Callback);
    gCreating = nullptr;
    // On a null or wrongly tagged result the wrapper is dropped with mEffect still null, so its
    // destructor sends nothing.
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    host->mEffect = effect;
    // From here on Callback finds the wrapper through user instead of gCreating.
    effect->user = host.get();
    return host;
}

Vst2Effect::~Vst2Effect()
{
    if (mEffect == nullptr)
        return;
    // The editor is closed before effClose, so the effect is not closed while its editor is still
    // attached to the window.
    CloseEditor();
    Dispatch(effClose);
}

VstIntPtr Vst2Effect::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    // The user field wins once it is set; during creation it is still empty and the thread-local
    // pointer is used; a callback with neither gets 0.
    Vst2Effect* host =
        effect != nullptr && effect->user != nullptr ? static_cast<Vst2Effect*>(effect->user) : gCreating;
    // Answered before the wrapper check, so the version query gets an answer even when no wrapper
    // is found.
    if (opcode == audioMasterVersion)
        return 2400;
    return host != nullptr ? host->Answer(opcode, index, opt) : 0;
}

VstIntPtr Vst2Effect::Answer(VstInt32 opcode, VstInt32 index, float opt)
{
    switch (opcode)
    {
    // Automation and edit gestures are only recorded, in call order, and acknowledged with 1;
    // Calls() exposes them.
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        mCalls.push_back({opcode, index, opt});
        return 1;
    case audioMasterGetTime:
        ++mTimeRequests;
        // The effect reads mTime through this pointer, so it stays valid as long as the wrapper
        // lives; with no time set the effect gets 0, and each request is counted either way.
        return mTimeValid ? reinterpret_cast<VstIntPtr>(&mTime) : 0;
    case audioMasterGetSampleRate:
        // Truncated to an integer: 44100.f answers 44100.
        return static_cast<VstIntPtr>(mSampleRate);
    case audioMasterGetBlockSize:
        return mBlockSize;
    default:
        return 0;
    }
}

VstIntPtr Vst2Effect::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    // Precondition: mEffect is set, and only a successful Create sets it.
    return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
}

namespace
{
std::string AskText(const Vst2Effect& effect, VstInt32 opcode, VstInt32 index = 0)
{
    // Zeroed so an effect that writes nothing yields an empty string; strnlen caps the length at
    // 256 even when no terminator is written.
    char text[TextBytes] = {};
    effect.Dispatch(opcode, index, 0, text);
    return std::string(text, strnlen(text, TextBytes));
}
} // namespace

std::string Vst2Effect::EffectName() const
{
    return AskText(*this, effGetEffectName);
}

std::string Vst2Effect::VendorString() const
{
    return AskText(*this, effGetVendorString);
}

std::string Vst2Effect::ProductString() const
{
    return AskText(*this, effGetProductString);
}

std::string Vst2Effect::ParamName(int index) const
{
    return AskText(*this, effGetParamName, index);
}

std::string Vst2Effect::ParamDisplay(int index) const
{
    return AskText(*this, effGetParamDisplay, index);
}

std::string Vst2Effect::ParamLabel(int index) const
{
    return AskText(*this, effGetParamLabel, index);
}

std::string Vst2Effect::ProgramName(int index) const
{
    return AskText(*this, effGetProgramNameIndexed, index);
}

bool Vst2Effect::CanDo(const char* what) const
{
    // True only for the answer 1; any other answer counts as no.
    return Dispatch(effCanDo, 0, 0, const_cast<char*>(what)) == 1;
}

void Vst2Effect::Open()
{
    Dispatch(effOpen);
}

void Vst2Effect::SetSampleRate(float rate)
{
    mSampleRate = rate;
    // mTime is updated as well, so the rate the effect reads is right even without a new
    // SetTimeInfo.
    mTime.sampleRate = rate;
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void Vst2Effect::SetBlockSize(int frames)
{
    mBlockSize = frames;
    Dispatch(effSetBlockSize, 0, frames);
}

void Vst2Effect::Resume()
{
    // effMainsChanged with value 1 switches the effect on; Suspend sends 0.
    Dispatch(effMainsChanged, 0, 1);
}

void Vst2Effect::Suspend()
{
    Dispatch(effMainsChanged, 0, 0);
}

std::vector<uint8_t> Vst2Effect::GetChunk() const
{
    void* data = nullptr;
    // The effect returns the size and fills data with a pointer to its own bytes, which are copied
    // out; a null pointer or a non-positive size gives an empty vector.
    const VstIntPtr size = Dispatch(effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool Vst2Effect::SetChunk(const std::vector<uint8_t>& chunk)
{
    // The size goes as value and the bytes as ptr; this succeeds only when the effect answers 1.
    return Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()),
                    const_cast<uint8_t*>(chunk.data())) == 1;
}

void Vst2Effect::SetTimeInfo(std::optional<double> samplePos)
{
    mTimeValid = samplePos.has_value();
    // Cleared first so no field of the previous time survives; the transport is always reported as
    // playing.
    mTime = {};
    mTime.samplePos = samplePos.value_or(0.0);
    mTime.sampleRate = mSampleRate;
    mTime.flags = kVstTransportPlaying;
}

void Vst2Effect::Process(std::vector<std::vector<float>>& inOut)
{
    std::vector<float*> channels;
    for (auto& channel : inOut)
        channels.push_back(channel.data());
    // The frame count comes from the first channel, so every channel must be at least that long;
    // with no channels the count is 0.
    const auto frames = static_cast<VstInt32>(inOut.empty() ? 0 : inOut[0].size());
    // The same pointer array is passed as input and as output, so the effect processes each buffer
    // in place.
    mEffect->processReplacing(mEffect, channels.data(), channels.data(), frames);
    // Advances the position for the next block: from 0, one 512-frame block makes it 512.
    if (mTimeValid)
        mTime.samplePos += frames;
}

void Vst2Effect::Process(std::vector<std::vector<double>>& inOut)
{
    std::vector<double*> channels;
    for (auto& channel : inOut)
        channels.push_back(channel.data());
    const auto frames = static_cast<VstInt32>(inOut.empty() ? 0 : inOut[0].size());
    mEffect->processDoubleReplacing(mEffect, channels.data(), channels.data(), frames);
    if (mTimeValid)
        mTime.samplePos += frames;
}

HostWindow* Vst2Effect::OpenEditor()
{
    if ((mEffect->flags & effFlagsHasEditor) == 0)
        return nullptr;
    ERect* rect = nullptr;
    // The effect fills rect with a pointer to its own rectangle; with top 0, left 0, bottom 300
    // and right 400 the window is 400 by 300.
    Dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return nullptr;
    mWindow = std::make_unique<HostWindow>(rect->right - rect->left, rect->bottom - rect->top);
    // If the effect refuses the window handle, the window is destroyed and no editor is reported.
    if (Dispatch(effEditOpen, 0, 0, mWindow->Handle()) == 0)
    {
        mWindow.reset();
        return nullptr;
    }
    // Lets the message pump run once before the window is returned.
    vq::wincapture::Pump();
    return mWindow.get();
}

void Vst2Effect::CloseEditor()
{
    if (!mWindow)
        return;
    // effEditClose comes before the window is destroyed, so the effect detaches from a handle that
    // still exists.
    Dispatch(effEditClose);
    mWindow.reset();
}

} // namespace TestHost
