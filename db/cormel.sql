/* Cormel warehouse database: the documents of the arrivals. */
CREATE TABLE DOCSOL (
  CODICE                 INTEGER NOT NULL PRIMARY KEY,
  REF_TRUCK1             VARCHAR(30),
  REF_TRUCK2             VARCHAR(30),
  REF_TRUCK3             VARCHAR(30),
  CMR_REF_FILE_1         VARCHAR(30),
  CMR_REF_FILE_2         VARCHAR(30),
  CMR_REF_FILE_3         VARCHAR(30),
  NUMEROCARTONI          INTEGER,
  NUMEROCARTONIARRIVATI  INTEGER
);
COMMIT;
