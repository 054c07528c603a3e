// Message structures of this family (see catalogue_b.def for their codes).
#pragma once

#include "shared/protocol/records.hpp"
