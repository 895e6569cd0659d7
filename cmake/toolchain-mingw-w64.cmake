# Cross build of the Windows x64 deliverables with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(VQ_WIDL ${mingw_prefix}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# With plain -static every binary imports only Windows system DLLs (no libwinpthread-1.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine 8 cannot read gcc 12's default DWARF 5 in crash backtraces.
# gcc 12.2 at -O2 deletes constant byte stores into a local aggregate that is then copied by value
# (RTL dead-store elimination misses the read of the inline block copy): a crafted state block lost
# its route headers that way. Turning off that one pass is the whole workaround.
set(CMAKE_C_FLAGS_INIT "-gdwarf-4 -fno-dse")
set(CMAKE_CXX_FLAGS_INIT "-gdwarf-4 -fno-dse")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
