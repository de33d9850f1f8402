#pragma once
// Store administration: sample products and backups.
#include <string>
#include <string_view>

#include "api/json.h"

namespace kavoru::admin_api {

// POST /admin/sample-data -> SampleDataResult; refused with 409 when any product exists.
Json load_sample_data();
// GET /admin/backup/status -> BackupStatus
Json backup_status();
// GET /admin/backups -> array of BackupFile
Json list_backups();
// POST /admin/backup -> BackupFile (the new backup)
Json create_backup();
// GET /admin/backups/{name} -> the backup file's bytes; the name is percent-encoded.
std::string download_backup(std::string_view name);

}  // namespace kavoru::admin_api
