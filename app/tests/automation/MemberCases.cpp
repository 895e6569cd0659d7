/*
 * Builds the shared expectations of the automation member tests: CraftBlock overwrites selected
 * bytes of a state block, GetterCases lists what each getter must read back, and SetterCases lists
 * each property assignment with the vendor request it must produce. Both tables are function-local
 * statics, built on the first call and returned by reference for the rest of the run. A caller
 * crafts the block and puts it into the scenario before running the getters, because most of their
 * expected values hold only for the crafted bytes; the setters' requests are then compared in
 * table order.
 */
#include "MemberCases.h"

#include "AutomationClient.h"

#include <halvex/StateBlockLayout.h>

using Halvex::VendorRequestCode;
namespace AnalogValue = Halvex::AnalogValue;
namespace DigitalValue = Halvex::DigitalValue;
namespace GlobalValue = Halvex::GlobalValue;

namespace automation_test
{

namespace Layout = Halvex::StateBlockLayout;

// Indexes with operator[], so the vector must already hold a full state block; only the listed
// bytes change and every other byte keeps the value the preset gave it.
void CraftBlock(std::vector<uint8_t>& block)
{
    // Each byte below pairs with GetterCases entries: this one is what SyncSource must read as 5
    // and IsIdentified as 1.
    block[Layout::SyncSource] = 0xD0;    // sync source 5, identified
    block[Layout::MasterVolume] = 0xD5;  // locked, muted, encoder position 21
    block[Layout::ClockOut] = 0x40;      // clock out 2
    block[Layout::LedBrightness] = 0xB7; // fp meters 2, SRC 3, LED brightness 7
    // Keeps the low four bits already in the Count byte and sets only 0x20 in the upper nibble, so
    // a byte of 0x02 becomes 0x22; AI_MidPlusSide then reads 1 for pair 1 and 0 for pairs 0, 4 and
    // -1.
    block[Layout::AnalogInput + Layout::AnalogInputField::Count] =
        static_cast<uint8_t>((block[Layout::AnalogInput + Layout::AnalogInputField::Count] & 0x0F) |
                             0x20);                                           // mid-plus-side on pair 1
    block[Layout::AnalogInput + Layout::AnalogInputField::LineInPro] = 0x05;  // line level on inputs 0 and 2
    block[Layout::AnalogInput + Layout::AnalogInputField::Clipshield] = 0x82; // Clipshield on inputs 1 and 7
    block[Layout::AnalogInput + Layout::AnalogInputField::Records] =
        0x3A; // input 0: type 2, phase reversed, phantom power, pad
    // Input records are InputRecordSize bytes each, starting at Records, with mic gain at offset 1
    // and instrument gain at offset 2.
    block[Layout::AnalogInput + Layout::AnalogInputField::Records + 1] = 0x30; // input 0: mic gain 48
    block[Layout::AnalogInput + Layout::AnalogInputField::Records + 2] = 0x11; // input 0: instrument gain 17
    block[Layout::AnalogInput + Layout::AnalogInputField::Records + 3] = 0x02; // input 0: filter 2
    // Offset InputRecordSize * 1 + 1 selects input 1's mic gain, which AI_MicGain(1) must read as
    // 7.
    block[Layout::AnalogInput + Layout::AnalogInputField::Records + Layout::InputRecordSize * 1 + 1] =
        0x07;                                                                // input 1: mic gain 7
    // The high region holds inputs from 4 on, so its record 1 is input 5, read back as
    // AI_MicGain(5) = 42.
    block[Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 1] = 0x2A; // input 5: mic gain 42
    // AI_InstGain(5) must still read 0, so this byte checks that the getter ignores what is stored
    // for inputs above 3.
    block[Layout::AnalogInputHigh + Layout::InputRecordSize * 1 + 2] =
        0x09; // input 5: an instrument gain that inputs above 3 do not have
    block[Layout::AnalogOutput + Layout::AnalogOutputField::LineOutPro] = 0x02; // line level on output 1
    block[Layout::AnalogOutput + Layout::AnalogOutputField::VolumeAssigned] =
        0x04; // volume select on output 2
    // Digital word 0x9D29: in type 1, out type 1, bit depth 2, rate 5, sync 3, volume select.
    block[Layout::Digital + Layout::DigitalField::Word] = 0x29;
    // The word is stored low byte first: 0x29 at Word and 0x9D at Word + 1.
    block[Layout::Digital + Layout::DigitalField::Word + 1] = 0x9D;
}

// Arguments are channel or pair numbers; out-of-range ones such as pair 4, channel 40, channel 8
// or -1 expect 0 rather than an error. IsSampleRateSupported is a VT_BOOL, so true reads as -1
// once converted to a long.
const std::vector<GetterCase>& GetterCases()
{
    static const std::vector<GetterCase> cases = {
        {L"SyncSource", {}, 5},
        {L"IsIdentified", {}, 1},
        {L"Vol_Lock", {}, 1},
        {L"Vol_Mute", {}, 1},
        {L"Vol_EncoderPosition", {}, 21},
        {L"ClockOut", {}, 2},
        {L"FpMeters", {}, 2},
        {L"SRC", {}, 3},
        {L"LedBrightness", {}, 7},
        {L"AI_MidPlusSide", {1}, 1},
        {L"AI_MidPlusSide", {0}, 0},
        {L"AI_MidPlusSide", {4}, 0},
        {L"AI_MidPlusSide", {-1}, 0},
        {L"AI_LineLevel", {0}, 1},
        {L"AI_LineLevel", {1}, 0},
        {L"AI_LineLevel", {2}, 1},
        {L"AI_LineLevel", {40}, 0},
        {L"AI_Clipshield", {1}, 1},
        {L"AI_Clipshield", {7}, 1},
        {L"AI_Clipshield", {0}, 0},
        {L"AI_Clipshield", {8}, 0},
        {L"AI_Clipshield", {-1}, 0},
        {L"AI_Type", {0}, 2},
        {L"AI_Type", {9}, 0},
        {L"AI_PhaseReversed", {0}, 1},
        {L"AI_PhantomPower", {0}, 1},
        {L"AI_Pad", {0}, 1},
        {L"AI_MicGain", {0}, 48},
        {L"AI_MicGain", {1}, 7},
        {L"AI_MicGain", {5}, 42},
        {L"AI_MicGain", {8}, 0},
        {L"AI_InstGain", {0}, 17},
        {L"AI_InstGain", {5}, 0},
        {L"AI_Filter", {0}, 2},
        {L"AO_LineLevel", {1}, 1},
        {L"AO_LineLevel", {0}, 0},
        {L"AO_VolSelect", {2}, 1},
        {L"AO_VolSelect", {33}, 0},
        {L"DI_Type", {}, 1},
        {L"DO_Type", {}, 1},
        {L"DO_BitDepth", {}, 2},
        {L"DO_SampleRate", {}, 5},
        {L"DO_SyncSource", {}, 3},
        {L"DO_VolSelect", {}, 1},
        {L"SerialNumber", {}, 42},
        {L"NumMixes", {}, 4},
        {L"AI_NumChannels", {}, 2},
        {L"AO_NumChannels", {}, 4},
        {L"Mode", {}, 0},
        {L"SampleRate", {}, 48000},
        {L"IsSampleRateSupported", {48000}, -1},
        {L"IsSampleRateSupported", {12345}, 0},
    };
    return cases;
}

const std::vector<SetterCase>& SetterCases()
{
    // Value and request differ where the interface narrows the value: LedBrightness 0x1F5 sends
    // its low byte 0xF5, AI_InstGain 300 sends 44 (300 - 256), on/off properties such as
    // IsIdentified 7, Vol_Mute -3 or AO_LineLevel 9 send 1, and channel -1 becomes index 0xFFFF.
    // Channel 9 is sent as given, though the getter reads 0 for it.
    static const std::vector<SetterCase> cases = {
        {L"SRC", {}, 2, Vendor(VendorRequestCode::Global, GlobalValue::Src, 0, {2})},
        {L"FpMeters", {}, 1, Vendor(VendorRequestCode::Global, GlobalValue::FpMeters, 0, {1})},
        {L"LedBrightness",
         {},
         0x1F5,
         Vendor(VendorRequestCode::Global, GlobalValue::LedBrightness, 0, {0xF5})},
        {L"ClockOut", {}, 3, Vendor(VendorRequestCode::Global, GlobalValue::ClockOut, 0, {3})},
        {L"SyncSource", {}, 4, Vendor(VendorRequestCode::Global, GlobalValue::SyncSource, 0, {4})},
        {L"IsIdentified", {}, 7, Vendor(VendorRequestCode::Global, GlobalValue::Identify, 0, {1})},
        {L"Vol_Lock", {}, 0, Vendor(VendorRequestCode::Global, GlobalValue::MasterLock, 0, {0})},
        {L"Vol_Mute", {}, -3, Vendor(VendorRequestCode::Global, GlobalValue::MasterMute, 0, {1})},
        {L"Vol_EncoderPosition",
         {},
         12,
         Vendor(VendorRequestCode::Global, GlobalValue::MasterVolume, 0, {12})},
        {L"DI_Type", {}, 0, Vendor(VendorRequestCode::Digital, DigitalValue::InType, 0, {0})},
        {L"DO_VolSelect", {}, 2, Vendor(VendorRequestCode::Digital, DigitalValue::OutVolumeAssigned, 0, {1})},
        {L"DO_Type", {}, 1, Vendor(VendorRequestCode::Digital, DigitalValue::OutType, 0, {1})},
        {L"DO_BitDepth", {}, 3, Vendor(VendorRequestCode::Digital, DigitalValue::OutBitDepth, 0, {3})},
        {L"DO_SampleRate", {}, 4, Vendor(VendorRequestCode::Digital, DigitalValue::OutRate, 0, {4})},
        {L"DO_SyncSource", {}, 2, Vendor(VendorRequestCode::Digital, DigitalValue::OutSync, 0, {2})},
        {L"AI_Type", {1}, 3, Vendor(VendorRequestCode::Analog, AnalogValue::InputType, 1, {3})},
        {L"AI_Type", {9}, 1, Vendor(VendorRequestCode::Analog, AnalogValue::InputType, 9, {1})},
        {L"AI_Type", {-1}, 1, Vendor(VendorRequestCode::Analog, AnalogValue::InputType, 0xFFFF, {1})},
        {L"AI_PhantomPower", {1}, 5, Vendor(VendorRequestCode::Analog, AnalogValue::PhantomPower, 1, {1})},
        {L"AI_Clipshield", {3}, 1, Vendor(VendorRequestCode::Analog, AnalogValue::Clipshield, 3, {1})},
        {L"AI_PhaseReversed", {0}, 0, Vendor(VendorRequestCode::Analog, AnalogValue::PhaseReverse, 0, {0})},
        {L"AI_Filter", {2}, 3, Vendor(VendorRequestCode::Analog, AnalogValue::Filter, 2, {3})},
        {L"AI_MicGain", {5}, 60, Vendor(VendorRequestCode::Analog, AnalogValue::MicGain, 5, {60})},
        {L"AI_InstGain", {0}, 300, Vendor(VendorRequestCode::Analog, AnalogValue::InstGain, 0, {44})},
        {L"AI_MidPlusSide", {1}, 1, Vendor(VendorRequestCode::Analog, AnalogValue::MidPlusSide, 1, {1})},
        {L"AI_LineLevel", {0}, 0, Vendor(VendorRequestCode::Analog, AnalogValue::LineInPro, 0, {0})},
        {L"AO_LineLevel", {1}, 9, Vendor(VendorRequestCode::Analog, AnalogValue::LineOutPro, 1, {1})},
        {L"AO_VolSelect",
         {3},
         1,
         Vendor(VendorRequestCode::Analog, AnalogValue::OutputVolumeAssigned, 3, {1})},
        {L"AI_Pad", {1}, 1, Vendor(VendorRequestCode::Analog, AnalogValue::Pad, 1, {1})},
    };
    // The script test compares the request log against these entries in exactly this order,
    // followed by one SaveSettings request, so reordering or adding a case changes the expected
    // log.
    return cases;
}

} // namespace automation_test
