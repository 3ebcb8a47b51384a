// Whether the markers written can tell the relationships apart: a warning
// when they are few or close together, and the LODs to expect.
#pragma once

#include "prep/marker_selection.h"
#include "prep/run_report.h"

namespace pedtally::prep {

void reportInformation(const MarkerSelection& selection, Report& report);

}  // namespace pedtally::prep
