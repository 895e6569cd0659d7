#pragma once
// Views over the analogue, digital and ADAT sections of a device's cached state block, with the setters
// that change those settings by one vendor request each. A view is bound once to its device's block and
// model, so every getter shows the last block read; it is valid exactly as long as its device.
//
// Indices that the caller passes are checked against what the block holds: an out-of-range channel,
// pair, side or meter index reads as 0 or false. Setters send channel numbers 0-7 (the mid-plus-side pair
// included, which callers pass as a channel number); a setter given any other number sends nothing and
// returns false.
#include <cstdint>

#include <devicelib/StateBlock.h>
#include <devicelib/VendorRequestPort.h>

class AnalogSection
{
public:
    AnalogSection(Vorq::VendorRequestPort& port, const StateBlock& block, const ModelCode& model);
    AnalogSection(const AnalogSection&) = delete;
    AnalogSection& operator=(const AnalogSection&) = delete;

    uint8_t GetInputCount() const;
    bool IsMidPlusSide(uint32_t pair) const;
    bool IsInputOverload(uint32_t channel) const;
    bool IsLineInPro(uint32_t channel) const;
    bool IsClipshield(uint32_t channel) const;
    bool IsClipshieldActive(uint32_t channel) const;
    uint8_t GetInputType(uint32_t channel) const;
    // Record bit 2: the input type is set to detection (input type request value 3).
    bool IsInputDetect(uint32_t channel) const;
    bool IsPhaseReversed(uint32_t channel) const;
    bool IsPhantomPower(uint32_t channel) const;
    bool IsPad(uint32_t channel) const;
    uint8_t GetMicGain(uint32_t channel) const;
    uint8_t GetInstGain(uint32_t channel) const;
    uint8_t GetFilter(uint32_t channel) const;
    uint16_t GetInputLevel(uint32_t index) const;

    uint8_t GetOutputCount() const;
    bool IsHeadphoneOverload(uint32_t side) const;
    bool IsOutputOverload(uint32_t channel) const;
    bool IsLineOutPro(uint32_t channel) const;
    bool IsOutputVolumeAssigned(uint32_t channel) const;
    uint16_t GetOutputLevel(uint32_t index) const;
    uint16_t GetHeadphoneLevel(uint32_t side) const;
    uint16_t GetOutputKestrumStatus(uint32_t index) const;
    uint16_t GetHeadphoneKestrumStatus(uint32_t side) const;

    bool SetInputType(uint32_t channel, uint8_t type);
    bool SetClipshield(uint32_t channel, uint8_t on);
    bool SetPhaseReversed(uint32_t channel, uint8_t on);
    bool SetPhantomPower(uint32_t channel, uint8_t on);
    bool SetFilter(uint32_t channel, uint8_t filter);
    bool SetMidPlusSide(uint32_t pair, uint8_t on);
    bool SetPad(uint32_t channel, uint8_t on);
    bool SetMicGain(uint32_t channel, uint8_t gain);
    bool SetInstGain(uint32_t channel, uint8_t gain);
    bool SetLineInPro(uint32_t channel, uint8_t on);
    bool SetLineOutPro(uint32_t channel, uint8_t on);
    bool SetOutputVolumeAssigned(uint32_t channel, uint8_t on);

private:
    bool IsLegacy() const;
    // Byte 0-3 of the channel record of input 0-7; 0 for any other channel.
    uint8_t InputRecordByte(uint32_t channel, uint32_t byte) const;
    bool SendChannel(uint16_t value, uint32_t channel, uint8_t data);

    Vorq::VendorRequestPort* port;
    const StateBlock* block;
    const ModelCode* model;
    const uint8_t* in;
    const uint8_t* out;
    const uint8_t* inHigh;
    const uint8_t* outLegacy;
};

class DigitalSection
{
public:
    DigitalSection(Vorq::VendorRequestPort& port, const StateBlock& block);
    DigitalSection(const DigitalSection&) = delete;
    DigitalSection& operator=(const DigitalSection&) = delete;

    uint8_t GetDigitalInType() const;
    bool IsDigitalInLocked() const;
    bool IsDigitalInAsync() const;
    uint8_t GetDigitalOutType() const;
    uint8_t GetDigitalOutBitDepth() const;
    uint8_t GetDigitalOutRate() const;
    uint8_t GetDigitalOutSync() const;
    bool IsDigitalOutVolumeAssigned() const;
    bool IsDigitalInOverload(uint32_t side) const;
    bool IsDigitalOutOverload(uint32_t side) const;
    uint16_t GetDigitalInLevel(uint32_t side) const;
    uint16_t GetDigitalOutLevel(uint32_t side) const;
    uint16_t GetDigitalOutKestrumStatus(uint32_t side) const;

    bool SetDigitalInType(uint8_t type);
    bool SetDigitalOutType(uint8_t type);
    bool SetDigitalOutBitDepth(uint8_t depth);
    bool SetDigitalOutRate(uint8_t rate);
    bool SetDigitalOutSync(uint8_t source);
    bool SetDigitalOutVolumeAssigned(uint8_t on);

private:
    uint16_t Word() const;
    bool Send(uint16_t value, uint8_t data);

    Vorq::VendorRequestPort* port;
    const uint8_t* section;
};

class AdatSection
{
public:
    AdatSection(Vorq::VendorRequestPort& port, const StateBlock& block);
    AdatSection(const AdatSection&) = delete;
    AdatSection& operator=(const AdatSection&) = delete;

    uint8_t GetAdatCount() const;
    bool IsAdatLocked() const;
    bool IsAdatAsync() const;
    bool IsAdatInOverload(uint32_t channel) const;
    bool IsAdatVolumeAssigned(uint32_t channel) const;
    bool IsAdatOutOverload(uint32_t channel) const;
    uint16_t GetAdatInLevel(uint32_t channel) const;
    uint16_t GetAdatOutLevel(uint32_t channel) const;

    bool SetAdatVolumeAssigned(uint32_t channel, uint8_t on);

private:
    Vorq::VendorRequestPort* port;
    const uint8_t* section;
};
