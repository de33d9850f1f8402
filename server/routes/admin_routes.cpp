/*
 * Registers the admin-only endpoints for backups and sample data. One BackupManager and one
 * SampleDataService are created per call and shared through shared_ptr captures in the handlers.
 * The manager logs each line to stdout, prefixed with a timestamp from the clock, and its schedule
 * is started during registration. Backup downloads are streamed in chunks by an httplib content
 * provider rather than read whole into the response.
 */
#include "routes/admin_routes.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "backup/backup_manager.h"
#include "http/errors.h"
#include "services/sample_data_service.h"

namespace kavoru::server {

namespace {

// The database is kavoru.db and the backup folder is "backups", both under the data directory;
// interval, retention and the external folder are copied from the config.
BackupSettings backup_settings(const ServerConfig& config) {
    BackupSettings settings;
    settings.database = config.data_dir / "kavoru.db";
    settings.folder = config.data_dir / "backups";
    settings.interval_hours = config.backup_interval_hours;
    settings.retention = config.backup_retention;
    settings.external_dir = config.backup_external_dir;
    return settings;
}

// Streams the file from an open handle: a backup pruned meanwhile still downloads whole.
void reply_file(Call& call, const BackupFile& file) {
    // A shared_ptr lets the provider lambda, which httplib calls after this function has returned,
    // keep the same open stream.
    auto stream = std::make_shared<std::ifstream>(file.path, std::ios::binary);
    if (!*stream) throw not_found("Backup not found.");
    stream->seekg(0, std::ios::end);
    // The size is found by seeking to the end, then the read position is rewound; this size is the
    // declared content length.
    const auto size = static_cast<std::size_t>(stream->tellg());
    stream->seekg(0);
    httplib::Response& res = call.response();
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + file.name + "\"");
    res.set_content_provider(size, "application/octet-stream",
                             [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buffer[64 * 1024];
                                 // Each call seeks to the requested offset and reads at most 64
                                 // KiB. Reading nothing returns false and ends the response;
                                 // otherwise the result of sink.write decides whether streaming
                                 // continues.
                                 stream->seekg(static_cast<std::streamoff>(offset));
                                 stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                 auto got = stream->gcount();
                                 if (got <= 0) return false;
                                 return sink.write(buffer, static_cast<std::size_t>(got));
                             });
}

}  // namespace

void register_admin_routes(FeatureContext& ctx) {
    const Clock& clock = ctx.services.clock;
    auto backups = std::make_shared<BackupManager>(backup_settings(ctx.services.config), clock,
                                                   [&clock](const std::string& line) {
                                                       std::string text = clock.now_iso() + " " + line + "\n";
                                                       std::fputs(text.c_str(), stdout);
                                                       std::fflush(stdout);
                                                   });
    // The handlers own the manager: the schedule stops when the server's routes go.
    backups->start_schedule();
    auto samples = std::make_shared<SampleDataService>(ctx.services);
    const Access admin = Access::roles_of({"admin"});

    ctx.router.get("/admin/backup/status", admin, [backups](Call& call) { call.reply(to_json(backups->status())); });
    ctx.router.get("/admin/backups", admin, [backups](Call& call) {
        Json list = Json::array();
        for (const auto& file : backups->list()) list.push_back(to_json(file));
        call.reply(list);
    });
    ctx.router.post("/admin/backup", admin, [backups](Call& call) {
        BackupFile file;
        // Any exception from create becomes a 500 whose detail ends with that exception's message.
        try {
            file = backups->create();
        } catch (const std::exception& error) {
            throw HttpError(500, std::string("The backup could not be made: ") + error.what());
        }
        call.reply(to_json(file), 201);
    });
    // Only a name from the listing: anything else (a path, "..", a link) is simply not found.
    ctx.router.get(R"(/admin/backups/([^/]+))", admin, [backups](Call& call) {
        // The captured segment cannot contain '/', and find decides whether the name is a known
        // backup.
        auto file = backups->find(call.path_text(1));
        if (!file) throw not_found("Backup not found.");
        reply_file(call, *file);
    });
    ctx.router.post("/admin/sample-data", admin, [samples](Call& call) {
        // Replies 201 with the count created and the business mode reported by the service.
        SampleDataResult result = samples->load();
        call.reply(Json{{"created", result.created}, {"business_mode", result.business_mode}}, 201);
    });
}

}  // namespace kavoru::server
