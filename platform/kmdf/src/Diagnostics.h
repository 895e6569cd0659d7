#pragma once
// How the stand-in reports a breach of the kernel's rules: it names the rule and ends the process,
// as a bug check would.
#include <wdm.h>

#include <cstdint>

namespace vq::kmdf::detail
{

#if defined(_WIN32)
#define VQ_KMDF_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#define VQ_KMDF_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif

[[noreturn]] void Fail(const char* format, ...) VQ_KMDF_PRINTF_FORMAT;

KIRQL CurrentIrql();
// Aborts when the caller runs above `maximum`.
void RequireIrqlAtMost(KIRQL maximum, const char* function);

// Runs a callback at a given IRQL and checks that the callee left it where it found it. The scope also
// tells, while it lasts, which callback the thread runs (for the spin-lock trace); a dispatch routine
// names its request's control code.
class IrqlScope
{
public:
    IrqlScope(KIRQL level, const char* what, uint32_t controlCode = 0);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    friend struct CallbackContext;
    KIRQL previous_;
    KIRQL level_;
    const char* what_;
    uint32_t controlCode_;
    uint64_t run_;
    const IrqlScope* outer_;
};

// The callback the calling thread runs now: the innermost IrqlScope (an empty name outside every one).
struct CallbackContext
{
    const char* callback = "";
    uint32_t controlCode = 0;
    uint64_t run = 0; // tells the runs of callbacks apart; 0 outside every one

    static CallbackContext Current();
};

} // namespace vq::kmdf::detail
