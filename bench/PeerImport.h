// The plain script the imports are measured against (peer_import.py): run on
// a document file and the benchmark's database file, it reports the seconds
// from the text in memory to the commit and its peak resident memory.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

struct PeerRun {
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
    long rows = 0;
};

inline PeerRun RunPeer(const std::string& kind, const std::string& document,
                       const std::string& database) {
    const std::string command = "python3 '" TARNFETCH_BENCH_DIR "/peer_import.py' " + kind + " '" +
                                document + "' '" + database + "'";
    PeerRun run;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    double peakKB = 0;
    run.ok = std::fscanf(out, "%lf %lf %ld", &run.seconds, &peakKB, &run.rows) == 3;
    run.ok = pclose(out) == 0 && run.ok;
    run.peakMB = peakKB / 1024.0;
    return run;
}

inline std::string WriteDocument(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
