#include "core/deferred.h"
