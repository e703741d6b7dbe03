// FeatureConfigManagerMapping.cpp - the feature-component mapping members of
// FeatureConfigManager: the file "feature_component_mapping.cfg", the update
// from a delivered document, the mapping message and the matching against
// the installed components.
//
// Lock order (FeatureConfigManager.h): m_lockMapping, then
// m_lockFeatureStatus; the matching's status pass is the only code that
// holds both.
#include "feature/FeatureConfigManager.h"

#include <new>
#include <string>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "OrvaResult.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/ComponentMatching.h"
#include "feature/FeatureMapping.h"
#include "feature/FeatureMappingMessage.h"
#include "store/StoreFile.h"
#include "util_TextConvert.h"

namespace {

constexpr char16_t kSource[] = u"FeatureConfigManager";

// The mapping file is the encrypted mapping text as it stands: the text
// carries its own declaration, and its parse (ParseProductsF_C) writes its
// own records, so the format has neither.
const StoreFileFormat kMappingFormat = [] {
    StoreFileFormat format;
    format.bDeclaration = false;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    return format;
}();

} // namespace

bool FeatureConfigManager::loadFeatureComponent(const std::u16string& wstrFolder) {
    std::unique_lock<std::shared_mutex> lock(m_lockMapping);
    return loadFeatureComponentLocked(wstrFolder);
}

bool FeatureConfigManager::loadFeatureComponentLocked(const std::u16string& wstrFolder, bool bReplace) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFeatureComponent");
    bool bLoaded = false;
    try {
        // Before the read: a replacement while it runs shows as a change.
        if (IsOwnFolder(wstrFolder)) m_freshMapping.NoteLoading();
        std::string strPlain;
        std::u16string wstrText;
        if (StoreFile(kMappingFormat).Read(StoreFile::BuildPath(wstrFolder, kFeatureComponentMappingFileName),
                                           strPlain) == CfgReadResult::Ok &&
            NarrowToWide(strPlain, wstrText, CP_UTF8) >= 0) {
            std::u16string wstrMerged; // the merged mapping's text; the file's own text is kept instead
            if (bReplace) {
                ProductF_CList vecFresh;
                bLoaded = ParseProductsF_C(wstrText, vecFresh, wstrMerged) >= 0;
                if (bLoaded) m_vecMapping.swap(vecFresh);
            } else {
                bLoaded = ParseProductsF_C(wstrText, m_vecMapping, wstrMerged) >= 0;
            }
            // The text changes only with a mapping that parsed: a damaged
            // file must not become what the next export writes.
            if (bLoaded) m_wstrMappingText.swap(wstrText);
        }
    } catch (const std::bad_alloc&) {
        bLoaded = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFeatureComponent") << u"bRet = " << bLoaded;
    return bLoaded;
}

bool FeatureConfigManager::saveFeatureComponent(const std::u16string& wstrFolder, const std::u16string& wstrText,
                                                bool bWriteThrough) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFeatureComponent");
    std::u16string wstrFilePath;
    try {
        wstrFilePath = StoreFile::BuildPath(wstrFolder, kFeatureComponentMappingFileName);
        std::string strText;
        if (WideToUtf8(wstrText, strText) >= 0) {
            if (!StoreFile(kMappingFormat)
                     .Save(wstrFilePath, strText, bWriteThrough,
                           IsOwnFolder(wstrFolder) ? StoreFileTarget::OwnFile : StoreFileTarget::Named))
                return false; // StoreFile::Save wrote the record
            if (IsOwnFolder(wstrFolder)) m_freshMapping.NoteSaved();
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFeatureComponent") << u"Return true";
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    // A text that does not convert (never one the mapping holds), or no
    // memory: nothing was written, which the save's own record tells.
    ORVA_LOG(5, LOG_MODULE_CCR, kSource)
        << u"saveHelper.Save(" << wstrFilePath << u", " << bWriteThrough << u") fail. Return false.";
    return false;
}

int32_t FeatureConfigManager::UpdateMappingFromDocument(ORVA_DataHandleWrapper& input,
                                                        ORVA_DataHandleWrapper& output) {
    int32_t iRetCode = ORVA_E_FAIL;
    try {
        std::u16string wstrDocument;
        (void)GetMsgWString(input, kFieldFeatureMappingDocument, wstrDocument); // absent: empty, refused below
        {
            // Held from the parse to the end of the save, so concurrent
            // updates apply one after the other and each file written holds
            // its own result.
            std::unique_lock<std::shared_mutex> lock(m_lockMapping);
            iRetCode = ParseProductsF_C(wstrDocument, m_vecMapping, m_wstrMappingText);
            if (iRetCode >= 0 && !saveFeatureComponent(m_wstrFolderPath, m_wstrMappingText, false)) {
                ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"saveFeatureComponent failed.";
                return ORVA_E_MAPPING_SAVE;
            }
        }
        ComponentInfoList vecComponents;
        if (ReadComponentInfoList(input, vecComponents)) {
            // The matching runs either way, but its success must not hide
            // that the delivered document was refused.
            const int32_t iMatched = MatchComponents(vecComponents);
            if (iRetCode >= 0) iRetCode = iMatched;
        }
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
    const int32_t iWritten = WriteMapping(output);
    return iWritten < 0 ? iWritten : iRetCode;
}

int32_t FeatureConfigManager::WriteMapping(ORVA_DataHandleWrapper& output) {
    std::shared_lock<std::shared_mutex> lock(m_lockMapping);
    return WriteMappingMessage(output, m_vecMapping);
}

int32_t FeatureConfigManager::MatchComponents(const ComponentInfoList& vecComponents) {
    {
        std::unique_lock<std::shared_mutex> mappingLock(m_lockMapping);
        MatchProductsF_CVersion(vecComponents, m_vecMapping);
    }
    bool bChanged = false;
    {
        std::unique_lock<std::shared_mutex> mappingLock(m_lockMapping);
        std::unique_lock<std::shared_mutex> statusLock(m_lockFeatureStatus);
        // Out of memory leaves products and mapping consistent feature by
        // feature; bChanged tells whether a product changed so far, and
        // that much is saved below.
        (void)MatchProductsF_CStatus(m_vecMapping, m_vecProducts, bChanged);
    }
    // The save reports its own failure; the matching itself succeeded.
    if (bChanged) (void)saveFeatureStatus(m_wstrFolderPath, false);
    return ORVA_S_OK;
}

ProductF_CList FeatureConfigManager::MappingCopy() const {
    std::shared_lock<std::shared_mutex> lock(m_lockMapping);
    return m_vecMapping;
}

std::u16string FeatureConfigManager::MappingTextCopy() const {
    std::shared_lock<std::shared_mutex> lock(m_lockMapping);
    return m_wstrMappingText;
}
