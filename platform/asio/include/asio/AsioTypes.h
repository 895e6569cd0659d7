#pragma once
// The scalar types, result codes and sample formats of the ASIO driver interface, as hosts see them
// in binary on 64-bit Windows. Every `long` here is 32 bits wide (LLP64), as hosts expect.
#include <cstdint>

static_assert(sizeof(long) == 4, "the ASIO records assume 32-bit long (LLP64)");
static_assert(sizeof(void*) == 8, "the ASIO record sizes below are those of 64-bit hosts");

using ASIOBool = long;
enum : ASIOBool
{
    ASIOFalse = 0,
    ASIOTrue = 1
};

using ASIOError = long;
enum : ASIOError
{
    ASE_OK = 0,
    // Positive answer of future() for a selector that the driver handled.
    ASE_SUCCESS = 0x3F4847A0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994
};

// Sample rates travel as IEEE 754 doubles in Hz.
using ASIOSampleRate = double;

using ASIOSampleType = long;
enum : ASIOSampleType
{
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
    ASIOSTLastEntry
};
