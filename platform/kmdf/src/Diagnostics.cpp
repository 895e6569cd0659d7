/*
 * Keeps a simulated IRQL per thread and aborts with a message when a function is called above its
 * allowed level. IrqlScope raises the IRQL for a callback, and its destructor aborts if the
 * callback left a different IRQL behind. Scopes nest through a per-thread chain, which
 * CallbackContext reads to name the innermost running callback. The exported Ke functions change
 * the same per-thread IRQL.
 */
#include "Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <vq/kmdf/HostThreads.h>

namespace vq::kmdf::detail
{
namespace
{
// Each thread starts at PASSIVE_LEVEL.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
// Each scope keeps its outer scope in outer_, giving a per-thread stack.
thread_local const IrqlScope* innermostScope = nullptr;
// Gives every scope a distinct run number, the first being 1.
std::atomic<uint64_t> scopeRuns{0};

const char* IrqlName(KIRQL irql)
{
    switch (irql)
    {
    case PASSIVE_LEVEL:
        return "PASSIVE_LEVEL";
    case APC_LEVEL:
        return "APC_LEVEL";
    case DISPATCH_LEVEL:
        return "DISPATCH_LEVEL";
    default:
        // Every level above DISPATCH_LEVEL shares this one name.
        return "a device IRQL";
    }
}
} // namespace

void Fail(const char* format, ...)
{
    std::fputs("vq_kmdf: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

KIRQL CurrentIrql()
{
    return currentIrql;
}

void RequireIrqlAtMost(KIRQL maximum, const char* function)
{
    if (currentIrql > maximum)
        Fail("IRQL_NOT_LESS_OR_EQUAL: %s called at %s, allowed up to %s", function, IrqlName(currentIrql),
             IrqlName(maximum));
}

namespace
{
void SetIrql(KIRQL level)
{
    // The serving section is entered only when crossing up to DISPATCH_LEVEL or above, and left
    // only when crossing back below. Going from DISPATCH_LEVEL to a higher device level changes
    // nothing.
    const bool wasDispatch = currentIrql >= DISPATCH_LEVEL;
    currentIrql = level;
    // At DISPATCH_LEVEL a thread keeps its processor until it lowers itself again.
    if (!wasDispatch && level >= DISPATCH_LEVEL)
        host::EnterServingSection();
    else if (wasDispatch && level < DISPATCH_LEVEL)
        host::LeaveServingSection();
}
} // namespace

IrqlScope::IrqlScope(KIRQL level, const char* what, uint32_t controlCode)
    : previous_(currentIrql), level_(level), what_(what), controlCode_(controlCode), run_(++scopeRuns),
      outer_(innermostScope)
{
    SetIrql(level);
    innermostScope = this;
}

IrqlScope::~IrqlScope()
{
    // A callback must return at the level it was given. A spin lock left held or released twice
    // changes it.
    if (currentIrql != level_)
        Fail("%s returned at %s but was entered at %s (a lock left held or released twice)", what_,
             IrqlName(currentIrql), IrqlName(level_));
    SetIrql(previous_);
    innermostScope = outer_;
}

CallbackContext CallbackContext::Current()
{
    CallbackContext context;
    // Outside any scope the context keeps its default values.
    if (innermostScope != nullptr)
    {
        context.callback = innermostScope->what_;
        context.controlCode = innermostScope->controlCode_;
        context.run = innermostScope->run_;
    }
    return context;
}

} // namespace vq::kmdf::detail

using vq::kmdf::detail::Fail;

extern "C" KIRQL KeGetCurrentIrql(void)
{
    return vq::kmdf::detail::currentIrql;
}

extern "C" void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    // Raising to a lower level fails; raising to the same level is allowed.
    if (NewIrql < vq::kmdf::detail::currentIrql)
        Fail("IRQL_NOT_GREATER_OR_EQUAL: KeRaiseIrql to a lower IRQL");
    *OldIrql = vq::kmdf::detail::currentIrql;
    vq::kmdf::detail::SetIrql(NewIrql);
}

extern "C" void KeLowerIrql(KIRQL NewIrql)
{
    if (NewIrql > vq::kmdf::detail::currentIrql)
        Fail("IRQL_NOT_LESS_OR_EQUAL: KeLowerIrql to a higher IRQL");
    vq::kmdf::detail::SetIrql(NewIrql);
}

extern "C" KIRQL KeRaiseIrqlToDpcLevel(void)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

extern "C" void VqKmdfCheckPagedCode(const char* function)
{
    // Pageable code may run at APC_LEVEL but not at DISPATCH_LEVEL.
    vq::kmdf::detail::RequireIrqlAtMost(APC_LEVEL, function);
}

extern "C" void VqKmdfAssertFailed(const char* expression, const char* file, int line)
{
    Fail("assertion failed: %s (%s:%d)", expression, file, line);
}
