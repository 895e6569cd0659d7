// The VST 2 binary interface between a host and an effect module: the effect record, the two
// callback directions with their opcodes, and the time information record. Declared here from the
// layout that hosts expect on 64-bit Windows; the compile-time checks below pin every offset.
#pragma once

#include <cstddef>
#include <cstdint>

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstInt64 = int64_t;
using VstIntPtr = intptr_t;

// Declared ahead because the callback types below take an AEffect pointer, and the record itself
// holds those callbacks.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// 'VstP' read as a big-endian four-character code.
constexpr VstInt32 kEffectMagic = 0x56737450;

// The effect fills this record and returns it from its entry point. The host then reaches the
// effect only through these function pointers and counts, so no field may move; the static_asserts
// below check the 64-bit offsets.
struct AEffect
{
    // Hosts reject a record whose magic is not kEffectMagic.
    VstInt32 magic;
    // Every AEffectOpcodes request goes through here. What index, value, ptr and opt mean, and
    // what the result is, depends on the opcode.
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating process of VST 1; unused by current hosts
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    // The host sizes its program and parameter lists from these counts; the mono checker's tests
    // expect one program and two parameters.
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object; // the effect's own object behind this record
    void* user;   // free for the host
    // The mono checker's tests expect CCONST('M', 'k', 'r', 'm') here and 10000 in version.
    VstInt32 uniqueID;
    VstInt32 version;
    // Unlike process, these overwrite the outputs instead of adding to them; the host calls the
    // one that matches the precision set through effSetProcessPrecision.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Pads the record to the 192 bytes that the last static_assert pins.
    char future[56];
};

// Bits ORed into AEffect::flags; the host reads them to learn, for example, whether there is an
// editor to open or whether it may call processDoubleReplacing.
enum VstAEffectFlags : VstInt32
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to effect, through AEffect::dispatcher.
enum AEffectOpcodes : VstInt32
{
    // The values are fixed by the interface and have gaps, and only the opcodes used here are
    // listed, so a new one needs its interface number, not the next free one.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate arrives in opt; effSetBlockSize passes the block size in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // value is nonzero to switch the effect on and 0 to switch it off.
    effMainsChanged = 12,
    // ptr points to an ERect pointer, which the effect sets to its own rectangle.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // ptr receives a pointer to the effect's data, and the result is its size in bytes;
    // effSetChunk passes data and size back the same way.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    // ptr is a text that names a capability; the result tells whether the effect has it.
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
};

// Effect to host, through the audioMasterCallback.
enum AudioMasterOpcodes : VstInt32
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // The result points to a VstTimeInfo that the host owns; value holds the Valid flags of the
    // fields the effect asks for.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

enum VstProcessPrecision : VstInt32
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// Lengths of the text buffers that the host passes, terminating zero included.
constexpr size_t kVstMaxProgNameLen = 24;
constexpr size_t kVstMaxParamStrLen = 8;
constexpr size_t kVstMaxVendorStrLen = 64;
constexpr size_t kVstMaxProductStrLen = 64;
constexpr size_t kVstMaxEffectNameLen = 32;

// The editor rectangle that effEditGetRect hands out; the order is top, left, bottom, right.
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// The host fills this record for audioMasterGetTime; the Valid bits in flags tell which of the
// later fields hold values.
struct VstTimeInfo
{
    // Counted in samples: at a sampleRate of 44100, a samplePos of 441000 is 10.000 s.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

enum VstTimeInfoFlags : VstInt32
{
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

#if INTPTR_MAX == INT64_MAX
// On 64-bit, magic is padded to 8 bytes, so dispatcher sits at 8 and four pointers end at 40.
// flags at 56 is followed by 4 bytes of padding, so resvd1 starts at 64. ioRatio ends at 96,
// uniqueID and version fill 112..120, and future's 56 bytes run from 136 to 192.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);
#endif
// Eight doubles take 64 bytes and the six VstInt32 follow with no padding. That puts flags at 64 +
// 5 * 4 = 84 and the size at 88 on any pointer width, which is why these checks sit outside the
// 64-bit block.
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);
// Four VstInt16 with no padding between them.
static_assert(sizeof(ERect) == 8);

// Builds a four-character code as VST 2 reads it ('Skrm' -> 0x536B726D).
constexpr VstInt32 CCONST(char a, char b, char c, char d)
{
    // Each char goes through uint8_t first, so a byte above 0x7F is not sign-extended over the
    // higher bytes; the first character lands in the top byte.
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(d)));
}
