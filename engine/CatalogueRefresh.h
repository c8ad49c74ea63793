#pragma once

#include "engine/ApplicationManager.h"

/**
    The refresh job: builds one record per product (installed revision, newest local
    package, both channels' revisions, recent changes), reports its progress and hands the
    list to the engine's listeners. After an exit request it stops taking products and
    hands over an empty list.
*/
void refreshCatalogue (ApplicationManager& engine);
