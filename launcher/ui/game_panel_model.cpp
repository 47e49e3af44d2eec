#include "launcher/ui/game_panel_model.h"
