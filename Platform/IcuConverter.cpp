/*
 * Gives a converter back to ICU when its owning pointer lets go.
 */
#include "Platform/IcuConverter.h"

#include <unicode/ucnv.h>

namespace Platform {

void IcuConverterCloser::operator()(UConverter* Converter) const {
  ucnv_close(Converter);
}

}  // namespace Platform
