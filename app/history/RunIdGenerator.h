#pragma once
// The run ids' generator against the ids already stored. Every run draws its id from
// LOGREPORTPLIMT_ID; a generator set back below a stored id (a data pump, a reset by hand) hands
// out ids that are taken: the header's insert is refused, or, where the comparison reads the runs
// back by id, the new run's rows mix with the stored run's of the same id.

#include <cstdint>
#include <string>

namespace db { class Connection; }

struct GeneratoreIdElaborazioni {
    std::int64_t valore = 0;    // the generator's current value; the next run gets the one after
    std::int64_t idMassimo = 0; // the highest ID in LOGREPORTPLIMT, of any depositor; 0 when empty

    bool indietro() const noexcept { return valore < idMassimo; }
};

// Read in a read-only transaction that is rolled back; draws no id.
GeneratoreIdElaborazioni LeggiGeneratoreIdElaborazioni(db::Connection& brevan);

// "LOGREPORTPLIMT_ID a 3, id più alto memorizzato 12"
std::string DescriviGeneratore(const GeneratoreIdElaborazioni& generatore);
// The statement that puts the generator on the highest stored id, so that the next run gets the
// id after it.
std::string ComandoCorrezioneGeneratore(const GeneratoreIdElaborazioni& generatore);
