#include "codec/json_fields.h"

#include "codec/json_key.h"

namespace lumora::json {

const Fields::Field* Fields::find(std::string_view memberName) const {
    for (const Field& field : fields_) {
        if (field.key == memberName) {
            return &field;
        }
    }
    for (const Field& field : fields_) {
        if (keyMatches(memberName, field.key)) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace lumora::json
