#pragma once

// Host source fetches (preview sources, stage inputs, navigator images) in progress on the GUI thread. A host
// may serve events while it fetches, so another preview tile or the navigator can be asked for pixels in the
// middle of a fetch; they start none of their own while this is not 0. GUI thread only.
inline int sourceFetchDepth = 0;

// Counts one fetch for its lifetime, so the count comes down again on every way out, exceptions included.
class SourceFetchScope
{
public:
    SourceFetchScope() { ++sourceFetchDepth; }
    ~SourceFetchScope() { --sourceFetchDepth; }

    SourceFetchScope(const SourceFetchScope&) = delete;
    SourceFetchScope& operator=(const SourceFetchScope&) = delete;
};
