#include "app/module.hpp"

namespace nubo {

// Each area defines its module in its own folder (src/<area>/module.cpp).
extern const Module kCoreModule;
extern const Module kProjectLibraryModule;
extern const Module kProjectPackageModule;
extern const Module kProjectPackagingModule;
extern const Module kOtaModule;
extern const Module kPhotoImportModule;
extern const Module kVisionModule;
extern const Module kExportWriterModule;
extern const Module kExportSourcesModule;
extern const Module kSubjectMaskModule;
extern const Module kUserLibraryModule;
extern const Module kDesktopModule;
extern const Module kAiCliModule;
extern const Module kSecureStoreModule;
extern const Module kUsageTelemetryModule;
extern const Module kFontScannerModule;
extern const Module kAiGeminiModule;
extern const Module kAiBridgeModule;
extern const Module kAiCreditsModule;
extern const Module kAiCreditsQrModule;
extern const Module kPsdEngineModule;
extern const Module kPhotoOriginalsModule;
extern const Module kSlideshowAudioModule;
extern const Module kVideoExportModule;

const std::vector<const Module*>& all_modules() {
  // Setup order: the project library first (it grants the library's projects
  // again), then the user library stores; commands may come in any order.
  static const std::vector<const Module*> list = {
      &kCoreModule,        &kDesktopModule,        &kProjectLibraryModule, &kProjectPackageModule, &kUserLibraryModule,
      &kPhotoImportModule, &kVisionModule,         &kExportWriterModule,
      &kExportSourcesModule, &kSubjectMaskModule,
      &kAiCliModule,       &kSecureStoreModule,    &kUsageTelemetryModule,
      &kFontScannerModule,
      &kAiGeminiModule,    &kAiBridgeModule,       &kAiCreditsModule,      &kAiCreditsQrModule,
      &kProjectPackagingModule, &kOtaModule,
      &kPsdEngineModule,
      &kPhotoOriginalsModule,
      &kSlideshowAudioModule, &kVideoExportModule,
  };
  return list;
}

}  // namespace nubo
