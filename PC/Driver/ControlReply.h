#pragma once
// The answer of a control code that completes at once: its handler returns it, and the queue's dispatch
// completes the request with it, so that each such request is completed in one place. Codes whose
// requests stay pending complete them themselves.
#include <ntddk.h>

struct ControlReply
{
    NTSTATUS Status;
    ULONG_PTR Information; // the reply's byte count
};

// An answer without reply bytes.
inline ControlReply StatusReply(NTSTATUS Status)
{
    return {Status, 0};
}
