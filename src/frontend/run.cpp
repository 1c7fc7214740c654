#include "frontend/run.h"

namespace lumora {

Error run(const std::vector<std::string>& args) {
    if (args.empty()) return Error::failure("expected boot, check, stage, ack, rollback, keygen or sign");
    return Error::failure("unknown updater operation");
}

}  // namespace lumora
