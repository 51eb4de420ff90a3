#pragma once

#include "image/ProgressUpdateSink.h"

#include <vector>

namespace halvo_test
{

// Keeps every progress report in order, for tests on the reporting thread.
class RecordingProgressSink : public ProgressUpdateSink
{
public:
    void Update(double fraction) override { reports.push_back(fraction); }
    std::vector<double> reports;
};

} // namespace halvo_test
