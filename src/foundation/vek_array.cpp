/*
 * Provides the instantiations behind the header's extern declarations; removing one can break
 * linking.
 */
#include "foundation/vek_array.h"

template class TVekArray<int32_t>;
template class TVekArray<int64_t>;
template class TVekArray<std::string>;
