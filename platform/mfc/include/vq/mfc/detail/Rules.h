#pragma once
// How the stand-in reports a use of the class library that the library itself would assert on (a
// second window for one CWnd, a window without its object, a profile without a registry key): it
// names the rule and ends the process, so that the fault shows where it happens.
namespace vq::mfc::detail
{

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

} // namespace vq::mfc::detail
