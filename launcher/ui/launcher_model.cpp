#include "launcher/ui/launcher_model.h"
