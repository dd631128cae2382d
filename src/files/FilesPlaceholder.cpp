// Replaced by the files library as its units arrive.
