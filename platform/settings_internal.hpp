#pragma once
// Between the settings store and the self-test only.

// Puts the changed flag back as it was before the self-test ran.
void RestoreSettingsDirtyFlag(bool dirty);
