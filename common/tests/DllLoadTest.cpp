/*
 * Loads the project's probe DLL as a host would, calls its export, and checks that an unknown
 * export resolves to null and that the module unloads.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace
{

TEST(WineModules, ProjectDllLoadsAndItsExportAnswers)
{
    HMODULE module = LoadLibraryW(L"vq_common_probe.dll");
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    using AddFunction = int (*)(int, int);
    auto add =
        reinterpret_cast<AddFunction>(reinterpret_cast<void*>(GetProcAddress(module, "HarnessProbeAdd")));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
