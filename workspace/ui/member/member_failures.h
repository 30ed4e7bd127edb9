#pragma once

// The sentence a member page shows for a failure (shared with the account
// screens below the member pages).

#include "workspace/core/service/failure_sentence.h"
