#pragma once
// How the stand-in reports a breach of the kernel's rules: it names the rule and ends the process,
// as a bug check would.
#include <wdm.h>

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

// Runs a callback at a given IRQL and checks that the callee left it where it found it.
class IrqlScope
{
public:
    IrqlScope(KIRQL level, const char* what);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    KIRQL previous_;
    KIRQL level_;
    const char* what_;
};

} // namespace vq::kmdf::detail
