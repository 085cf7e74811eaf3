// Every native command the page calls, with the one module (under src/) whose
// wrapper builds its request and checks its answer. No other module calls the
// command: screens and stores go through that wrapper. A unit test holds the
// source to this table, and the contract lane runs every wrapper against the
// real core.

const WRAPPERS = {
  'invoke-core/frame.js': [
    'pick_open_paths', 'pick_save_path', 'take_pending_open_files', 'set_recent_menu', 'set_menu_locale',
    'set_menu_unavailable', 'set_edit_menu', 'confirm_quit', 'get_app_paths', 'project_stage_generated', 'reveal_in_finder',
  ],
  'invoke-core/secure-store.js': ['secure_store_set', 'secure_store_has', 'secure_store_delete'],
  'invoke-core/ai/bridge-commands.js': [
    'ai_bridge_pair', 'ai_bridge_pairing', 'ai_bridge_unpair', 'ai_bridge_status',
    'ai_bridge_job_start', 'ai_bridge_job_poll', 'ai_bridge_job_cancel',
  ],
  'invoke-core/ai/proxy.js': ['ai_proxy_run'],
  'invoke-core/ai/gemini.js': ['ai_gemini_generate'],
  'invoke-core/ai/machine.js': ['ai_cli_detect', 'ai_cli_run', 'ai_cli_cancel'],
  'assistant/credits/native.js': ['ai_credits_status', 'ai_credits_topup', 'ai_credits_topup_status', 'ai_credits_fetch_qr'],
  'photos/native.js': [
    'create_photo_proxies', 'cancel_photo_import', 'expand_photo_paths', 'check_modified_originals', 'detect_face_and_saliency',
    'photo_work_usage',
  ],
  'packaging/job.js': [
    'project_package_begin', 'project_package_copy_file', 'project_package_write_project', 'project_package_cancel', 'project_package_inspect',
  ],
  'invoke-core/library.js': [
    'project_library_list', 'project_library_register', 'project_duplicate', 'project_rename', 'project_library_move_to_folder',
    'project_reveal_in_finder', 'project_library_forget', 'project_move_to_trash', 'project_folder_create', 'project_folder_rename',
    'project_folder_delete', 'project_library_reset_corrupt_index', 'project_list_backups', 'project_library_set_thumbnail',
  ],
  'persistence/native.js': ['save_nubo_project', 'project_write_backup', 'load_nubo_project', 'project_read_embedded'],
  'fonts/native.js': ['scan_system_and_custom_fonts', 'font_import_files', 'read_font_file'],
  'updater/native.js': ['updater_check', 'updater_install'],
  'prefs/telemetry.js': ['telemetry_set_enabled', 'telemetry_record_usage'],
  'export/sink.js': [
    'export_begin', 'export_write_image', 'export_write_file', 'export_write_file_chunk', 'export_build_pdf',
    'export_page_begin', 'export_page_rows', 'export_page_write', 'export_cancel', 'export_finish', 'open_in_photoshop',
  ],
  'render/rasterize/sources.js': ['prepare_export_image', 'prepare_subject_mask', 'export_sources_clear'],
  'render/drawing-journal-native.js': ['drawing_journal_read', 'drawing_journal_mark', 'drawing_journal_release'],
  'slideshow/video-export.js': ['video_export_begin', 'video_export_write_frame', 'video_export_finish', 'video_export_cancel'],
  'slideshow/music.js': ['slideshow_stage_audio'],
  'invoke-core/user-assets.js': [
    'user_asset_list', 'user_asset_import', 'user_asset_rename', 'user_asset_delete', 'user_asset_save_generated', 'user_library_reset_corrupt_index',
  ],
  'invoke-core/user-templates.js': [
    'user_template_save', 'user_template_write_file', 'user_template_list', 'user_template_load', 'user_template_rename',
    'user_template_set_group', 'user_template_delete', 'user_template_export_archive', 'user_template_import_archive',
  ],
  'inspector/recognition.js': ['extract_subject_cutout', 'recognize_text_in_image'],
  'colour-match/reference-match.js': ['compute_reference_color_match'],
  'design-import/native.js': ['read_design_file'],
};

/** command → its wrapper module (path under src/). */
export const COMMAND_WRAPPERS = Object.freeze(Object.fromEntries(
  Object.entries(WRAPPERS).flatMap(([module, commands]) => commands.map((command) => [command, module])),
));

/** The wrapper modules, each once. */
export const WRAPPER_MODULES = Object.freeze(Object.keys(WRAPPERS));

/**
 * Modules that hold the command channel without calling a command: the
 * bridge itself, and the start that hands it to the developer console and the
 * end-to-end tests.
 */
export const CHANNEL_HOLDERS = Object.freeze(['invoke-core/bridge.js', 'invoke-core/index.js', 'bootstrap/boot.js']);
