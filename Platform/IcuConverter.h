#pragma once

// An ICU converter that closes itself.
//
//   Platform::IcuConverterPtr converter(ucnv_open("KOI8-R", &status));

#include <memory>

struct UConverter;

namespace Platform {

struct IcuConverterCloser {
  void operator()(UConverter* Converter) const;
};
using IcuConverterPtr = std::unique_ptr<UConverter, IcuConverterCloser>;

}  // namespace Platform
