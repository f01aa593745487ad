#pragma once

#include <string>

namespace vendrill {

// The backup switches beyond the main window's metadata-only and
// ignore-checksums boxes, by the Services API's own items. Every default is
// what a run sends today: nothing extra. An empty text sends no item.
struct TBackupSwitches {
    bool ignoreLimbo = false;            // isc_spb_bkp_ignore_limbo
    bool nonTransportable = false;       // isc_spb_bkp_non_transportable
    bool oldDescriptions = false;        // isc_spb_bkp_old_descriptions
    bool convertExternalTables = false;  // isc_spb_bkp_convert
    bool noCompression = false;          // isc_spb_bkp_expand
    bool noDatabaseTriggers = false;     // isc_spb_bkp_no_triggers
    bool collectGarbage = false;         // clears isc_spb_bkp_no_garbage_collect
    bool zip = false;                    // isc_spb_bkp_zip, 4.0+
    bool directIo = false;               // isc_spb_bkp_direct_io, 5.0+
    std::string skipData;                // isc_spb_bkp_skip_data: a regular expression
    std::string includeData;             // isc_spb_bkp_include_data, 4.0+
    std::string statistics;              // isc_spb_bkp_stat: any of T, D, R, W
    int verboseInterval = 0;             // isc_spb_verbint; 0 sends none
    std::string keyHolder;               // isc_spb_bkp_keyholder, 4.0+
    std::string keyName;                 // isc_spb_bkp_keyname, 4.0+
    std::string cryptPlugin;             // isc_spb_bkp_crypt, 4.0+
    std::string role;                    // isc_spb_sql_role_name of the attach

    bool operator==(const TBackupSwitches&) const = default;
};

enum class TReplicaMode { Unset, None, ReadOnly, ReadWrite };
enum class TAccessMode { Unset, ReadOnly, ReadWrite };

// The restore switches beyond metadata only, page size and workers.
struct TRestoreSwitches {
    bool deactivateIndexes = false;                  // isc_spb_res_deactivate_idx
    bool noShadow = false;                           // isc_spb_res_no_shadow
    bool noValidity = false;                         // isc_spb_res_no_validity
    bool oneAtATime = false;                         // isc_spb_res_one_at_a_time
    bool useAllSpace = false;                        // isc_spb_res_use_all_space
    bool directIo = false;                           // isc_spb_res_direct_io, 5.0+
    int pageBuffers = 0;                             // isc_spb_res_buffers; 0 sends none
    TAccessMode accessMode = TAccessMode::Unset;     // isc_spb_res_access_mode
    TReplicaMode replicaMode = TReplicaMode::Unset;  // isc_spb_res_replica_mode, 4.0+
    std::string fixFssData;                          // isc_spb_res_fix_fss_data: a character set
    std::string fixFssMetadata;                      // isc_spb_res_fix_fss_metadata
    std::string skipData;                            // isc_spb_res_skip_data
    std::string includeData;                         // isc_spb_res_include_data, 4.0+
    std::string statistics;                          // isc_spb_res_stat
    int verboseInterval = 0;                         // isc_spb_verbint
    std::string keyHolder;                           // isc_spb_res_keyholder, 4.0+
    std::string keyName;                             // isc_spb_res_keyname, 4.0+
    std::string cryptPlugin;                         // isc_spb_res_crypt, 4.0+
    std::string role;                                // isc_spb_sql_role_name of the attach

    bool operator==(const TRestoreSwitches&) const = default;
};

// How many switches differ from their defaults, for "2 options set".
int CountChosenSwitches(const TBackupSwitches& switches);
int CountChosenSwitches(const TRestoreSwitches& switches);

}  // namespace vendrill
