/*
 * Thin wrappers that send the store-administration requests through the shared get and post
 * helpers; JSON replies are unwrapped with value(), while a backup download keeps the raw bytes.
 */
#include "api/admin_api.h"

#include "api/endpoint_support.h"
#include "api/http.h"

namespace kavoru::admin_api {

Json load_sample_data() { return post("/admin/sample-data").value(); }

Json backup_status() { return get("/admin/backup/status").value(); }

Json list_backups() { return get("/admin/backups").value(); }

Json create_backup() { return post("/admin/backup").value(); }

std::string download_backup(std::string_view name) {
    // The backup name is escaped as one path segment, so a "/" in it cannot add segments;
    // raw_bytes throws if a JSON reply comes back instead of the file.
    return endpoint::raw_bytes(get("/admin/backups/" + encode_path_segment(name)), "backup file");
}

}  // namespace kavoru::admin_api
