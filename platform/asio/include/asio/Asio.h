#pragma once
// The whole ASIO driver interface: types and codes, records, selectors, the IASIO vtable and the
// host's text buffer sizes.
#include <asio/AsioRecords.h>
#include <asio/AsioSelectors.h>
#include <asio/AsioText.h>
#include <asio/AsioTypes.h>
#include <asio/IASIO.h>
