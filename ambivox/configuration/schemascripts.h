#pragma once

// The SQL scripts of the configuration database: the schema of a new file and the steps that bring a file
// of an earlier version up to date. Statements are separated by ";" and commented with "/* */" only; no
// ";" stands inside a comment or a quoted text (CAmbivoxConfig::RunScript splits at every one).

namespace AmbivoxSchema {

// Step 0: every table of a new database but VersionTable, with the default rows.
extern const char* const case_0_tables;
// Step 1: VersionTable, holding 2.
extern const char* const case_1_version_table;
// Step 2: recent profiles whose path and name were kept apart get the full path; then the columns of step 2.
extern const char* const step_2_recent_profiles;
extern const char* const step_2_columns;
// Step 3: the tables rebuilt (set aside, created anew, filled, the old ones dropped) and the preset tables.
extern const char* const step_3_rename;
extern const char* const case_3_tables;
extern const char* const case_3_presets;
extern const char* const step_3_drop;
// Steps 4 to 9: one statement each.
extern const char* const step_4_prebuffered_buffer_count;
extern const char* const step_5_disable_gpu_process;
extern const char* const step_6_midi_hotkeys;
extern const char* const step_7_model_uid;
extern const char* const step_8_sync_color_scheme;
extern const char* const step_9_warn_before_switching;
// Step 10: device settings keyed by their model id where they have one, and the model id column dropped.
extern const char* const case_10_drop_modelid;
// The DeviceId and ModelUID of the rows that case_10_drop_modelid leaves under their id although they have
// a model id: another row has it already or takes it.
extern const char* const step_10_kept_device_ids;

}  // namespace AmbivoxSchema
