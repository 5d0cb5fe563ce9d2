// Rebase descriptions: new timing events, an offset and gap-filling metadata.
#pragma once

#include <string_view>
#include <vector>

#include "common/check.h"
#include "common/failure.h"
#include "score/score.h"

namespace qs {

struct Rebase {
    Meta meta;
    std::vector<Event> events;  // in the order of the description
    double offset = 0.0;        // seconds subtracted from every source time
};

// Fails only on JSON syntax (`json_syntax`, with the JSON reader's message).
Result<Rebase, Failure> read_rebase_json(std::string_view text);

// A new finished chart re-timed by the description; its inputs stay as they are. A
// bar too far out for a Fraction (only from absurd values) is placed at the nearest
// one.
Score apply_rebase(const Rebase& rebase, const Score& source);

}  // namespace qs
