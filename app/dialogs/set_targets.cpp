/*
 * Filters the selected rows down to positive login handles in row order; one unchanged row gives
 * an empty list.
 */
#include "app/dialogs/set_targets.h"

namespace dialogs {

std::vector<int64_t> SetTargets(const std::vector<SelectedDevice>& rows, bool unchangedForOneRow) {
    std::vector<int64_t> out;
    if (rows.size() == 1 && unchangedForOneRow) return out;
    for (const auto& row : rows)
        if (row.exists && row.online && row.userId > 0) out.push_back(row.userId);
    return out;
}

}  // namespace dialogs
