#include "engine/service.h"
