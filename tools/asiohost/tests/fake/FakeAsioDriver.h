#pragma once
// A tiny ASIO driver for testing the host before the real one exists: 4 inputs, 4 outputs, a timer
// thread for buffer switches, and each input playing back what the output of the same number played
// one period before. Environment variables read when an object is created:
//   VQ_FAKE_ASIO_BUFFER_SIZE      frames per half (default 256)
//   VQ_FAKE_ASIO_UNBOUNDED_TEXT   1: getErrorMessage writes its whole text, however long, as a faulty
//                                 driver would (proves that the host notices)
//   VQ_FAKE_ASIO_ERROR_TEXT       the text that setClockSource(7) stores as its error
#include "DriverIdentity.h"

// {A92501D6-AA08-4382-B189-9D9273304A37}
inline constexpr GUID FakeAsioClass = {
    0xa92501d6, 0xaa08, 0x4382, {0xb1, 0x89, 0x9d, 0x92, 0x73, 0x30, 0x4a, 0x37}};
inline constexpr wchar_t FakeAsioName[] = L"Vorq Fake ASIO";
inline constexpr Vorq::AsioDriverIdentity FakeAsioDriver{FakeAsioClass, FakeAsioName};

inline constexpr long FakeAsioInputs = 4;
inline constexpr long FakeAsioOutputs = 4;
inline constexpr long FakeAsioDefaultBufferSize = 256;
inline constexpr double FakeAsioDefaultRate = 48000;
