#include "Tester/ExpressionParts.h"

namespace Explain {

Stop WhereItStopped(const Tree&, std::string_view, const std::string&,
                    const DuzeZavIdDetail::TSearchLimits&) {
  return {};
}

}  // namespace Explain
