/* Partial link of one CPU path: all its code in one section, between two
   markers that stay in the symbol table as local symbols. */
SECTIONS
{
  .text.zevuva_pfad : {
    zevuva_pfad_anfang = .;
    *(.text .text.*)
    zevuva_pfad_ende = .;
  }
}
